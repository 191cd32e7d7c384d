// Cargo requirements and versions: the first line as a requirement, the rest as a version.

#include "entries.hpp"
#include "platform/versioning/cargo.hpp"
#include "platform/versioning/semver.hpp"

namespace bramix::fuzz {

void cargo_req(std::string_view data) {
  namespace cargo = versioning::cargo;
  auto [req_text, version_text] = split_first_line(data);
  auto req = cargo::parse_req(req_text);
  auto version = cargo::parse_version(version_text);
  if (version) {
    auto again = cargo::parse_version(versioning::semver::to_string(*version));
    expect(again && versioning::semver::compare(*again, *version) == 0,
           "a version written out reads back the same");
  }
  if (req) {
    expect(req->comparators.size() <= 32, "at most 32 comparators");
    if (version)
      (void)cargo::matches(*req, *version);
  }
}

} // namespace bramix::fuzz
