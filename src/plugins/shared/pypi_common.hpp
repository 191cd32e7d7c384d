#pragma once

#include "http/client.hpp"
#include "platform/async/task.hpp"
#include "platform/error.hpp"
#include "plugin/dependency.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace bramix::plugins::pypi {

// The first position of one of the requirement operator characters "<>=!~", or npos.
std::size_t find_operator(std::string_view text);

// A requirement's text without its marker, split around its version part; views into it.
struct RequirementParts {
  std::string_view head;  // name and extras, trimmed
  std::string_view open;  // "(" with the blanks around it, when the versions stand in parentheses
  std::string_view spec;  // the specifiers, trimmed; empty when there are none
  std::string_view close; // ")" with the blanks before it, in that case
};

// `requirement` split at its first operator character, or at a "(" before it: "poetry
// (>=2.1,<3)" and "requests(>=2.0)" give the specifiers inside the parentheses. Nothing when
// that "(" is never closed or anything but blanks follows the ")".
std::optional<RequirementParts> split_requirement(std::string_view requirement);

// Whether `requirement` names a direct reference: its name, with or without extras, followed by
// "@" ("name @ url", "name@git+https://..."). Such an entry names no index version.
bool is_direct_reference(std::string_view requirement);

// The project document of the package index, as far as the plugins read it.
struct PypiInfo {
  std::string version;
};
struct PypiResponse {
  PypiInfo info;
};

// The grammar a requirement text is written in: PEP 440 specifiers, or a Poetry constraint.
enum class Grammar { Pep440, Poetry };

// Whether `requirement` parses by `grammar` and admits `latest`, itself a PEP 440 version.
bool admits(std::string_view requirement, std::string_view latest, Grammar grammar);

// Whether `current` already admits the index's newest version `latest`: by the requirement's
// grammar when both parse ("*" admits any valid version), otherwise only the same text does.
bool is_up_to_date(std::string_view current, std::string_view latest,
                   Grammar grammar = Grammar::Pep440);

// Whether a rewrite may keep the old operators: `new_spec` (they followed by `latest`) admits
// `latest`, or `latest` is no PEP 440 version and gives nothing to judge by. Otherwise the
// rewrite pins `latest`, so that an upgrade never lands outside its own range.
bool may_keep_range(std::string_view new_spec, std::string_view latest, Grammar grammar);

// The specifier text that an upgrade to `latest` writes for `spec` (a specifier set or Poetry
// constraint, without name and marker) when ranges are preserved. The clause kept is the first
// whose operator bounds from below (">=", ">", "~=", "==", "===") wherever it stands, since uv
// and pdm write the upper bound first; else the first clause. Its text before its first digit
// is followed by `latest`, which after "~=" has as many release segments as the old version
// had ("~=2.0" gives "~=3.1" for 3.1.2), so the range stays as wide; a prefix match ("==2.25.*",
// or Poetry's bare "1.15.*") keeps as many release segments and its ".*" ("==3.1.*"). The other
// clauses go. Nothing when the kept clause holds no digit.
std::optional<std::string> preserved_spec(std::string_view spec, std::string_view latest);

// The newest release of `name` (put into the path unchanged): the document's "info.version".
async::Task<Result<std::string>> fetch_latest(http::Client client, std::string name);

// `dep` with `latest` and `up_to_date` set (its `current` read by `grammar`), or the look-up's
// error.
async::Task<Result<Dependency>> look_up(http::Client client, Dependency dep,
                                        Grammar grammar = Grammar::Pep440);

// `dep` looked up: `latest` and `up_to_date` set, or the failure warning written and marked.
async::Task<Dependency> check_dependency(http::Client client, Dependency dep);

} // namespace bramix::plugins::pypi
