// Which entry texts of package.json ask the registry for a version, and for which package.
#include "plugins/npm/spec.hpp"

#include <gtest/gtest.h>

namespace bramix::plugins::npm {
namespace {

struct SpecCase {
  const char* text;
  const char* package; // nullptr: no registry version is named
  const char* lead;
  const char* range;
};

class NpmRegistrySpec : public ::testing::TestWithParam<SpecCase> {};

TEST_P(NpmRegistrySpec, NamesThePackageAndRangeOrNothing) {
  const SpecCase& c = GetParam();
  auto spec = registry_spec("key", c.text);
  if (!c.package) {
    EXPECT_FALSE(spec) << c.text << " looks up " << spec->package;
    return;
  }
  ASSERT_TRUE(spec) << c.text;
  EXPECT_EQ(spec->package, c.package) << c.text;
  EXPECT_EQ(spec->lead, c.lead) << c.text;
  EXPECT_EQ(spec->range, c.range) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NpmRegistrySpec,
    ::testing::Values(
        // Ranges of the key's own package; "x", "X" and "v1.2.3" look like tags but are ranges.
        SpecCase{"^1.2.0", "key", "", "^1.2.0"},
        SpecCase{">=1 <2 || 3.x", "key", "", ">=1 <2 || 3.x"}, SpecCase{"*", "key", "", "*"},
        SpecCase{"", "key", "", ""}, SpecCase{"x", "key", "", "x"}, SpecCase{"X", "key", "", "X"},
        SpecCase{"v1.2.3", "key", "", "v1.2.3"},
        // Dist-tags follow whatever release the tag names: nothing to look up or pin.
        SpecCase{"latest", nullptr, "", ""}, SpecCase{"next", nullptr, "", ""},
        SpecCase{"canary", nullptr, "", ""}, SpecCase{"beta", nullptr, "", ""},
        SpecCase{"next-15.x_rc", nullptr, "", ""}, SpecCase{"npm:pkg@latest", nullptr, "", ""},
        SpecCase{"npm:@s/p@beta", nullptr, "", ""},
        // Aliases: the package after "npm:" up to the last '@'.
        SpecCase{"npm:string-width@^4.2.0", "string-width", "npm:string-width@", "^4.2.0"},
        SpecCase{"npm:@scope/pkg@~1.0.0", "@scope/pkg", "npm:@scope/pkg@", "~1.0.0"},
        SpecCase{"npm:@scope/pkg", "@scope/pkg", "npm:@scope/pkg@", ""},
        SpecCase{"npm:pkg", "pkg", "npm:pkg@", ""}, SpecCase{"npm:", nullptr, "", ""},
        // Git and tarball addresses.
        SpecCase{"https://github.com/angular/domino.git#928dffb", nullptr, "", ""},
        SpecCase{"http://example.com/pkg-1.0.0.tgz", nullptr, "", ""},
        SpecCase{"git+https://github.com/o/r.git#v1.0.0", nullptr, "", ""},
        SpecCase{"git+ssh://git@github.com/o/r.git", nullptr, "", ""},
        SpecCase{"git://github.com/o/r.git#1.0.0", nullptr, "", ""},
        SpecCase{"git@github.com:o/r.git", nullptr, "", ""},
        // Code-host shorthands.
        SpecCase{"github:o/r#c695796", nullptr, "", ""}, SpecCase{"gitlab:o/r", nullptr, "", ""},
        SpecCase{"bitbucket:o/r#v2", nullptr, "", ""}, SpecCase{"gist:11081aaa", nullptr, "", ""},
        SpecCase{"o/r", nullptr, "", ""}, SpecCase{"o/r#v1.2.3", nullptr, "", ""},
        // Local and workspace protocols, and plain paths.
        SpecCase{"file:./pkgs/dep1", nullptr, "", ""},
        SpecCase{"file:../lib-1.0.0.tgz", nullptr, "", ""},
        SpecCase{"link:./types", nullptr, "", ""}, SpecCase{"portal:../p", nullptr, "", ""},
        SpecCase{"workspace:*", nullptr, "", ""}, SpecCase{"workspace:^1.0.0", nullptr, "", ""},
        SpecCase{"catalog:", nullptr, "", ""}, SpecCase{"catalog:react18", nullptr, "", ""},
        SpecCase{"./local", nullptr, "", ""}, SpecCase{"../up/1.0", nullptr, "", ""}));

} // namespace
} // namespace bramix::plugins::npm
