/*
 * Builds a new UpgradeReport value on each call from five DependencyReport locals copied into
 * three PluginReports. Each dependency's fields are given by position: name, current requirement,
 * target version, change kind, three link groups, archived notices, and a delta of added, removed
 * and changed entries with an optional note. The two archived-repository notices are used both as
 * the Cargo plugin's tree-wide list and inside each Cargo dependency, so they appear at both
 * levels.
 */
#pragma once

// A report with three plugin reports (Cargo with tree-wide and per-dependency findings, npm
// with a computed delta and a note, GitHub Actions), shared by the renderer and PDF tests.

#include "report/records.hpp"

#include <string>

namespace bramix::report::test {

// A fixed timestamp text at namespace scope, so tests can look for this exact text in rendered
// output.
inline const std::string SAMPLE_TIME = "SystemTime { tv_sec: 1700000000, tv_nsec: 123456789 }";

inline UpgradeReport sample_report() {
  // Shared by serde, tokio and the Cargo plugin itself.
  const std::vector<std::string> archived = {
      "archived upstream repository: left-pad-rs@0.1.0 (https://github.com/acme/left-pad-rs)",
      "archived upstream repository: old-time@0.3.2 (https://github.com/acme/old-time)"};
  // Every link group is filled and the delta has empty lists with only a note.
  DependencyReport serde{
      "serde",
      "1.0.150",
      "1.0.210",
      "feature",
      {{"SCM diff", "https://github.com/serde-rs/serde/compare/v1.0.150...v1.0.210"},
       {"crates.io versions", "https://crates.io/crates/serde/versions"}},
      {{"Release notes", "https://github.com/serde-rs/serde/releases"}},
      {{"RustSec advisories", "https://rustsec.org/packages/serde.html"}},
      archived,
      {{}, {}, {}, "Supply-chain delta unavailable for this ecosystem/dependency."}};
  // A caret range as the current requirement, two empty link groups, and a delta with one entry in
  // each list but no note.
  DependencyReport tokio{"tokio",
                         "^1.20",
                         "2.0.0",
                         "breaking",
                         {},
                         {},
                         {{"RustSec advisories", "https://rustsec.org/packages/tokio.html"}},
                         archived,
                         {{"bytes@^1.5"}, {"mio@^0.8"}, {"pin-project-lite: ^0.2 -> ^0.3"}, {}}};
  // The homepage link carries a query string with quotes, the repository link uses a non-web
  // scheme, and the changed entry holds angle brackets, an ampersand and quotes, characters with
  // special meaning in markup.
  DependencyReport react{
      "react",
      "^17.0.2",
      "18.2.0",
      "breaking",
      {{"npm package", "https://www.npmjs.com/package/react?activeTab=versions"}},
      {{"Homepage", "https://react.dev/?from=bramix&tab=\"changes\""},
       {"Repository", "javascript:alert('x')"}},
      {{"GitHub advisories", "https://github.com/advisories?query=ecosystem%3Anpm+react"}},
      {},
      {{"loose-envify@^1.1.0", "scheduler@^0.23.0"},
       {"object-assign@^4.1.1"},
       {"<tag> & \"quotes\": 1 -> 2"},
       {}}};
  // A scoped name with a slash and an npm link long enough to pass a PDF line's wrap width; its
  // delta has an added entry as well as a note.
  DependencyReport tool{
      "@scope/tool",
      "~1.4.0",
      "1.5.0",
      "feature",
      {{"npm package", "https://www.npmjs.com/package/@scope/tool?activeTab=versions&source="
                       "a-very-long-query-value-that-pushes-this-line-past-the-wrap-limit-of-a-pdf-"
                       "page-line-and-keeps-going-beyond-it"}},
      {},
      {},
      {},
      {{"kept-but-hidden@1"}, {}, {}, "Registry dependency data unavailable for ~1.4.0."}};
  // The change kind is "unknown", and there are no advisory links and no archived notices.
  DependencyReport checkout{
      "actions/checkout",
      "v3",
      "v4",
      "unknown",
      {{"SCM diff", "https://github.com/actions/checkout/compare/v3...v4"}},
      {{"Releases", "https://github.com/actions/checkout/releases"}},
      {},
      {},
      {{}, {}, {}, "Supply-chain delta unavailable for this ecosystem/dependency."}};
  // The npm label holds a non-ASCII character and has no tree-wide notices; plugins come in the
  // order Cargo, npm, GitHub Actions.
  return UpgradeReport{SAMPLE_TIME,
                       {PluginReport{"Cargo (crates/core)", archived, {serde, tokio}},
                        PluginReport{"npm (web/café)", {}, {react, tool}},
                        PluginReport{"GitHub Actions (.github/workflows)", {}, {checkout}}}};
}

} // namespace bramix::report::test
