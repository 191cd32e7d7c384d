// The npm plugin's own reading of a directory: detection, the label with its lock-file probe, and
// the listing of package.json, with the errors that name the file.
#include "platform/async/runtime.hpp"
#include "platform/fs.hpp"
#include "plugins/npm/npm.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace bramix::plugins {
namespace {

// A fresh directory, removed at the end.
struct Dir {
  // Built from the process id and a counter, so the Dir objects in one test never share a
  // directory.
  fs::path root;
  Dir() {
    static int counter = 0;
    root = fs::temp_directory_path() /
           ("bramix-npm-list-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(root);
  }
  ~Dir() { fs::remove_all(root); }
  // Writes directly under root, making no parent directories; binary mode keeps the bytes as
  // given, invalid UTF-8 included.
  void write(const std::string& name, std::string_view text) const {
    std::ofstream(root / name, std::ios::binary) << text;
  }
};

NpmPlugin plugin() {
  return NpmPlugin(http::Client{});
}

// files are created empty and directories as directories; label is the expected display name.
struct LabelCase {
  std::vector<std::string> files;
  std::vector<std::string> directories;
  const char* label;
};

class NpmLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(NpmLabel, NamesTheManagerOfTheFirstLockFileFound) {
  Dir dir;
  for (const auto& f : GetParam().files)
    dir.write(f, "");
  for (const auto& d : GetParam().directories)
    fs::create_directories(dir.root / d);
  EXPECT_EQ(plugin().display_name(dir.root), GetParam().label);
}

// Order in files does not matter: pnpm-lock.yaml and yarn.lock each win over package-lock.json,
// whether listed after or before it. With no file at all, the label still names package.json.
INSTANTIATE_TEST_SUITE_P(
    Cases, NpmLabel,
    ::testing::Values(LabelCase{{"package.json"}, {}, "npm (package.json)"},
                      LabelCase{{"package.json", "package-lock.json", "pnpm-lock.yaml"},
                                {},
                                "pnpm (package.json + pnpm-lock.yaml)"},
                      LabelCase{{"package.json", "yarn.lock", "package-lock.json"},
                                {},
                                "yarn (package.json + yarn.lock)"},
                      LabelCase{{"package.json", "package-lock.json"},
                                {},
                                "npm (package.json + package-lock.json)"},
                      // A directory with a lock file's name is no lock file.
                      LabelCase{{"package.json"}, {"pnpm-lock.yaml"}, "npm (package.json)"},
                      LabelCase{{}, {}, "npm (package.json)"}));

// A link to a regular package.json counts and a directory of that name does not. The link's target
// lives in the first Dir, which outlives the check.
TEST(NpmDetect, WantsARegularPackageJsonOrALinkToOne) {
  Dir file;
  file.write("package.json", "{}");
  EXPECT_TRUE(plugin().detect(file.root));
  Dir link;
  fs::create_symlink(file.root / "package.json", link.root / "package.json");
  EXPECT_TRUE(plugin().detect(link.root));
  Dir folder;
  fs::create_directories(folder.root / "package.json");
  EXPECT_FALSE(plugin().detect(folder.root));
  Dir empty;
  EXPECT_FALSE(plugin().detect(empty.root));
}

// "name current kind" per listed entry.
std::vector<std::string> listed(std::string_view manifest) {
  // Each entry becomes "name current kind", with kind as its number; a failed read becomes one
  // line holding the error's message.
  Dir dir;
  dir.write("package.json", manifest);
  auto deps = npm::read_manifest_dependencies(dir.root / "package.json");
  std::vector<std::string> out;
  if (!deps)
    return {"error: " + deps.error().message()};
  for (const auto& d : *deps)
    out.push_back(d.name + " " + d.current + " " + std::to_string(static_cast<int>(d.kind)));
  return out;
}

using Lines = std::vector<std::string>;

// Sections come out as dependencies (0), devDependencies (1) and optionalDependencies (3),
// whatever their order in the text. Within each, names sort by bytes, so @ and upper case precede
// lower case and the UTF-8 é comes last. Non-string values and peer and bundled entries are
// skipped, and a name in two sections is listed twice.
TEST(NpmListing, StringMembersOfTheThreeSectionsEachInByteOrder) {
  EXPECT_EQ(listed(R"({"optionalDependencies":{"z":"1"},
    "devDependencies":{"shared":"^2","a":"*"},
    "dependencies":{"\u00e9":"1","b":"2","B":"3","shared":"^1","@s/p":"~1","obj":{"version":"1"},
                    "n":1,"t":true,"x":null,"arr":["1"],"v":"1.0.0"},
    "peerDependencies":{"p":"1"},"bundledDependencies":["q"]})"),
            (Lines{"@s/p ~1 0", "B 3 0", "b 2 0", "shared ^1 0", "v 1.0.0 0", "\u00e9 1 0", "a * 1",
                   "shared ^2 1", "z 1 3"}));
}

// A root or section that is not an object yields an empty listing, not an error.
TEST(NpmListing, SectionsOrRootsOfAnotherTypeGiveNothing) {
  EXPECT_EQ(listed(R"([{"dependencies":{"a":"1"}}])"), Lines{});
  EXPECT_EQ(listed(R"("text")"), Lines{});
  EXPECT_EQ(listed(R"({"dependencies":[["a","1"]],"devDependencies":"a",
                       "optionalDependencies":null})"),
            Lines{});
}

// Each error carries the file as context over one cause, hence chains of two.
TEST(NpmListing, ErrorsNameTheFileWithTheCauseBelow) {
  Dir dir;
  const fs::path manifest = dir.root / "package.json";
  auto missing = npm::read_manifest_dependencies(manifest);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "failed to read " + manifest.string());
  ASSERT_EQ(missing.error().chain().size(), 2u);

  // Bytes that are no UTF-8 make the file unreadable as text, wherever they stand.
  dir.write("package.json", "{\"description\":\"caf\xe9\"}");
  // The bad byte sits in a member the listing never reads.
  auto latin1 = npm::read_manifest_dependencies(manifest);
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error().chain(),
            (Lines{"failed to read " + manifest.string(), "stream did not contain valid UTF-8"}));

  dir.write("package.json", "{\"dependencies\": ");
  auto broken = npm::read_manifest_dependencies(manifest);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "failed to parse " + manifest.string());
  EXPECT_EQ(broken.error().chain().size(), 2u);
}

// `update` reads and parses the manifest before any look-up; its failures carry no context.
TEST(NpmUpdate, ReadAndParseFailuresAreTheBareErrorsAndTouchNothing) {
  // Unlike read_manifest_dependencies, these errors have a single link: the OS message for a
  // missing file, the UTF-8 error, or the JSON library's parse_error text.
  struct Case {
    std::optional<std::string> text; // none: no file
    const char* message_start;
  } cases[] = {
      {std::nullopt, "No such file or directory"},
      {std::string("{\"dependencies\":{\"a\":\"caf\xe9\"}}"), "stream did not contain valid UTF-8"},
      {std::string("{\"dependencies\": "), "[json.exception.parse_error"}};
  for (const auto& c : cases) {
    Dir dir;
    if (c.text)
      dir.write("package.json", *c.text);
    Result<std::size_t> done;
    async::run_main([&]() -> async::Task<int> {
      done = co_await plugin().update(dir.root, {}, Config{});
      co_return 0;
    });
    ASSERT_FALSE(done) << c.message_start;
    EXPECT_EQ(done.error().chain().size(), 1u) << done.error().message();
    EXPECT_TRUE(done.error().message().starts_with(c.message_start)) << done.error().message();
    // A failed update must leave the manifest's bytes exactly as written.
    if (c.text) {
      EXPECT_EQ(*fs_util::read_file(dir.root / "package.json"), *c.text);
    }
  }
}

} // namespace
} // namespace bramix::plugins
