/*
 * Reads the dependency lists and project links of single package versions from the npm, crates.io
 * and PyPI registries, and compares two dependency lists. npm's package document is decoded with a
 * streaming decoder. It checks every version entry but builds only the requested ones, which it
 * learns from a thread-local request set around the decode. It takes links from the top level,
 * else from one version entry. Each registry's dependencies become a `DependencyMap`: a Builder
 * packs names and requirements into one string, and `build` sorts them by name and keeps the last
 * of each name. `diff_dependency_maps` merges two such sorted maps into a supply-chain delta.
 */
#include "report/versions.hpp"

#include "http/fetch.hpp"
#include "http/pypi.hpp"
#include "http/services.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

namespace bramix::json::detail {

// Captures the raw text of the current value and re-parses it into a tree. Objects and arrays are
// read through their container's `raw_json`; scalars are read through `raw_json_token`. This lets
// a member such as `repository` accept any JSON value and be interpreted afterwards.
Problem Decoder<nlohmann::json>::run(value& v, nlohmann::json& out) {
  simdjson::ondemand::json_type type;
  if (auto code = v.type().get(type); code != simdjson::SUCCESS)
    return syntax(code);
  std::string_view raw;
  simdjson::error_code code = simdjson::SUCCESS;
  if (type == simdjson::ondemand::json_type::object) {
    simdjson::ondemand::object object;
    code = v.get_object().get(object);
    if (code == simdjson::SUCCESS)
      code = object.raw_json().get(raw);
  } else if (type == simdjson::ondemand::json_type::array) {
    simdjson::ondemand::array array;
    code = v.get_array().get(array);
    if (code == simdjson::SUCCESS)
      code = array.raw_json().get(raw);
  } else {
    raw = v.raw_json_token();
  }
  if (code != simdjson::SUCCESS)
    return syntax(code);
  // The third argument turns exceptions off: malformed text yields a discarded value rather than a
  // throw, and that case is reported as a problem.
  out = nlohmann::json::parse(raw, nullptr, false);
  if (out.is_discarded())
    return "invalid JSON value";
  return {};
}

} // namespace bramix::json::detail

namespace bramix::report {

namespace {

// The Accept value asks npm for the abbreviated install form of the package document.
constexpr const char* NPM_ACCEPT = "application/vnd.npm.install-v1+json";
// Set only when the added, removed and changed lists all come out empty.
constexpr const char* NO_CHANGES_NOTE = "No transitive dependency changes detected.";

// The package document as the analysis decodes it: the same members and rules as
// NpmPackageResponse, with `versions` filtered while it is read.
struct RepositoryText {
  // The address `parse_npm_repo` finds in a `repository` value of any JSON type; nullopt when the
  // value holds none.
  std::optional<std::string> text;
};
struct SelectedVersions {
  // Only versions named in the request's `wanted` list; every other entry is checked but not
  // stored.
  std::map<std::string, DependencyMap> kept;
  NpmProjectLinks links; // of the entry the links are read from
};
struct DigestDocument {
  RepositoryText repository;
  std::optional<std::string> homepage;
  SelectedVersions versions;
};

// A version entry's `dependencies`, with the rules of NpmVersionData's, built compactly.
struct EntryDependencies {
  // Dependencies packed by `DependencyMap::Builder` while the member is read, rather than through
  // an intermediate map of strings.
  DependencyMap map;
};
// A kept version entry in its array form, which holds no links.
struct EntryRecord {
  // Used for a version entry that is not an object, since `allow_array` admits the array form of
  // the record.
  EntryDependencies dependencies;
};
// A kept version entry: its dependencies and, leniently (they are no member the document's
// validity rests on), its `repository` and a text `homepage`.
struct KeptEntry {
  // Filled member by member from an object entry; both links stay empty for the array form.
  DependencyMap dependencies;
  NpmProjectLinks links;
};

// A version document `/{name}/{version}`: the package's own manifest of that release, of which
// only the links are read, leniently.
struct HomepageText {
  // Only a string `homepage` is kept; any other type is ignored without a problem.
  std::optional<std::string> text;
};
struct VersionDocument {
  RepositoryText repository;
  HomepageText homepage;
};

// The request of the decoding in progress. Decoding is synchronous and runs on one thread, so it
// is set for exactly one decode.
thread_local const NpmDigestRequest* DIGEST_REQUEST = nullptr;

} // namespace

} // namespace bramix::report

// A valid JSON value with no usable address gives an empty text but no problem, so the document
// still decodes.
template <> struct bramix::json::detail::Decoder<bramix::report::RepositoryText> {
  static std::string expected() { return "any valid JSON value"; }
  static Problem run(value& v, bramix::report::RepositoryText& out) {
    nlohmann::json tree;
    if (Problem p = decode_value(v, tree); !p.empty())
      return p;
    out.text = bramix::report::parse_npm_repo(tree);
    return {};
  }
};

// Never reports a problem: a non-string value leaves `text` empty.
template <> struct bramix::json::detail::Decoder<bramix::report::HomepageText> {
  static std::string expected() { return "any valid JSON value"; }
  static Problem run(value& v, bramix::report::HomepageText& out) {
    std::string_view text;
    if (v.get_string().get(text) == simdjson::SUCCESS)
      out.text = std::string(text);
    return {};
  }
};

// Both members are defaulted, so a version document that lacks either still decodes, with that
// link empty.
template <> struct bramix::json::Record<bramix::report::VersionDocument> {
  static constexpr std::string_view name = "NpmVersionDocument";
  static constexpr auto fields =
      std::tuple{json::defaulted("repository", &bramix::report::VersionDocument::repository),
                 json::defaulted("homepage", &bramix::report::VersionDocument::homepage)};
};

// Every member value must be a string. The first one that is not ends the walk with a type
// problem.
template <> struct bramix::json::detail::Decoder<bramix::report::EntryDependencies> {
  static std::string expected() { return "a map"; }
  static Problem run(value& v, bramix::report::EntryDependencies& out) {
    bramix::report::DependencyMap::Builder builder;
    Problem problem =
        for_each_member(v, expected(), [&](std::string_view key, value& item) -> Problem {
          std::string_view range;
          if (item.get_string().get(range) != simdjson::SUCCESS)
            return invalid_type(item, Decoder<std::string>::expected());
          builder.add(key, range);
          return {};
        });
    // The map is built even when the walk failed, so `out` holds the members read before the
    // problem.
    out.map = std::move(builder).build();
    return problem;
  }
};

template <> struct bramix::json::Record<bramix::report::EntryRecord> {
  static constexpr std::string_view name = "NpmVersionData";
  static constexpr bool allow_array = true;
  static constexpr bool deny_duplicates = true;
  static constexpr auto fields =
      std::tuple{json::defaulted("dependencies", &bramix::report::EntryRecord::dependencies)};
};

// An object entry is walked by hand so that `repository` and `homepage` can be read leniently
// beside `dependencies`. Any other form is decoded as an EntryRecord, which has no links.
template <> struct bramix::json::detail::Decoder<bramix::report::KeptEntry> {
  static Problem run(value& v, bramix::report::KeptEntry& out) {
    simdjson::ondemand::json_type type;
    if (auto code = v.type().get(type); code != simdjson::SUCCESS)
      return syntax(code);
    if (type != simdjson::ondemand::json_type::object) {
      bramix::report::EntryRecord record;
      Problem p = decode_value(v, record);
      out.dependencies = std::move(record.dependencies.map);
      return p;
    }
    bool seen_dependencies = false;
    return for_each_member(v, "struct NpmVersionData",
                           [&](std::string_view key, value& item) -> Problem {
                             return member(key, item, out, seen_dependencies);
                           });
  }

private:
  static Problem member(std::string_view key, value& item, bramix::report::KeptEntry& out,
                        bool& seen_dependencies) {
    // A second `dependencies` member is rejected, as `deny_duplicates` does for records; a
    // repeated `repository` or `homepage` member simply overwrites the earlier one.
    if (key == "dependencies") {
      if (seen_dependencies)
        return "duplicate field `dependencies`";
      seen_dependencies = true;
      bramix::report::EntryDependencies dependencies;
      Problem p = decode_value(item, dependencies);
      out.dependencies = std::move(dependencies.map);
      return p;
    }
    if (key == "repository") {
      bramix::report::RepositoryText repository;
      Problem p = decode_value(item, repository);
      out.links.repository = std::move(repository.text);
      return p;
    }
    // A `homepage` that is not a string, and every other member, is passed over without a problem.
    std::string_view homepage;
    if (key == "homepage" && item.get_string().get(homepage) == simdjson::SUCCESS)
      out.links.homepage = std::string(homepage);
    return {};
  }
};

// The request comes from `DIGEST_REQUEST`, which is set by `decode_npm_digest`. With no request,
// every entry is only checked and nothing is kept.
template <> struct bramix::json::detail::Decoder<bramix::report::SelectedVersions> {
  static std::string expected() { return "a map"; }
  static Problem run(value& v, bramix::report::SelectedVersions& out) {
    const bramix::report::NpmDigestRequest* request = bramix::report::DIGEST_REQUEST;
    return for_each_member(v, expected(), [&](std::string_view key, value& item) -> Problem {
      // Every entry is checked, since one malformed version makes the whole document invalid;
      // only the wanted ones are built.
      bool keep = request != nullptr && std::find(request->wanted.begin(), request->wanted.end(),
                                                  key) != request->wanted.end();
      bool links = request != nullptr && key == request->links_from;
      if (!keep && !links)
        return check_value<bramix::report::NpmVersionData>(item);
      bramix::report::KeptEntry entry;
      if (Problem p = decode_value(item, entry); !p.empty())
        return p;
      // One entry can be both wanted and the source of links; then it fills both. A repeated
      // version key replaces the earlier one through `insert_or_assign`.
      if (links)
        out.links = std::move(entry.links);
      if (keep)
        out.kept.insert_or_assign(std::string(key), std::move(entry.dependencies));
      return {};
    });
  }
};

// Uses the record name of NpmPackageResponse, so its decode problems are named as for that record.
template <> struct bramix::json::Record<bramix::report::DigestDocument> {
  static constexpr std::string_view name = "NpmPackageResponse";
  static constexpr bool allow_array = true;
  static constexpr bool deny_duplicates = true;
  static constexpr auto fields =
      std::tuple{json::defaulted("repository", &bramix::report::DigestDocument::repository),
                 json::optional("homepage", &bramix::report::DigestDocument::homepage),
                 json::defaulted("versions", &bramix::report::DigestDocument::versions)};
};

namespace bramix::report {

// Each slot records the offset of the pair in `text_` and both sizes; name and requirement are
// appended with no separator. For example, add("a", "^1") then add("bc", "2") gives the text
// "a^1bc2" and the slots {0, 1, 2} and {3, 2, 1}.
void DependencyMap::Builder::add(std::string_view name, std::string_view requirement) {
  index_.push_back({static_cast<std::uint32_t>(text_.size()),
                    static_cast<std::uint32_t>(name.size()),
                    static_cast<std::uint32_t>(requirement.size())});
  text_.append(name).append(requirement);
}

// The Builder is consumed: its text and index move into the map. Slots keep their offsets, because
// only the index is reordered, never the text.
DependencyMap DependencyMap::Builder::build() && {
  DependencyMap map;
  map.text_ = std::move(text_);
  map.index_ = std::move(index_);
  auto name_of = [&map](const Slot& slot) {
    return std::string_view(map.text_).substr(slot.offset, slot.name_size);
  };
  // Stable, so among entries of one name the last added comes last and is the one kept.
  std::stable_sort(map.index_.begin(), map.index_.end(),
                   [&](const Slot& a, const Slot& b) { return name_of(a) < name_of(b); });
  auto last_of_each = [&](const Slot& a, const Slot& b) { return name_of(a) == name_of(b); };
  std::vector<Slot> kept;
  // The copying pass runs only when at least one name repeats. For example, a=1, b=2, a=3 sorts
  // stably to a=1, a=3, b=2, and a=1 is dropped because the next slot has the same name.
  bool repeated =
      std::adjacent_find(map.index_.begin(), map.index_.end(), last_of_each) != map.index_.end();
  if (repeated) {
    kept.reserve(map.index_.size());
    for (std::size_t i = 0; i < map.index_.size(); ++i)
      if (i + 1 == map.index_.size() || !last_of_each(map.index_[i], map.index_[i + 1]))
        kept.push_back(map.index_[i]);
    map.index_ = std::move(kept);
  }
  // Trims the spare capacity of both buffers, since maps are kept for the whole analysis.
  map.index_.shrink_to_fit();
  map.text_.shrink_to_fit();
  return map;
}

// Built through the Builder, so the pairs need not be sorted, and the last pair given for a name
// wins.
DependencyMap::DependencyMap(
    std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
  Builder builder;
  for (const auto& [name, requirement] : entries)
    builder.add(name, requirement);
  *this = std::move(builder).build();
}

// `i` must be below `size()`; it is not checked. Entries are numbered in ascending name order.
DependencyMap::Entry DependencyMap::at(std::size_t i) const {
  const Slot& slot = index_[i];
  std::string_view text = text_;
  return {text.substr(slot.offset, slot.name_size),
          text.substr(slot.offset + slot.name_size, slot.requirement_size)};
}

// Compares position by position in sorted order, so two maps built from the same pairs in
// different orders are equal.
bool DependencyMap::operator==(const DependencyMap& other) const {
  if (size() != other.size())
    return false;
  for (std::size_t i = 0; i < size(); ++i)
    if (at(i).name != other.at(i).name || at(i).requirement != other.at(i).requirement)
      return false;
  return true;
}

// A string is taken whole. An object gives its string `url` member; for example
// {"type":"git","url":"x"} gives "x". Anything else gives nullopt.
std::optional<std::string> parse_npm_repo(const nlohmann::json& repository) {
  if (repository.is_string())
    return repository.get<std::string>();
  if (repository.is_object()) {
    auto url = repository.find("url");
    if (url != repository.end() && url->is_string())
      return url->get<std::string>();
  }
  return std::nullopt;
}

// The request is published through the thread-local only for this synchronous decode, and it is
// reset right after. Each link is filled separately: a top-level repository can be paired with a
// homepage taken from the version entry.
Result<NpmPackageDigest> decode_npm_digest(json::Padded document, const NpmDigestRequest& request) {
  DIGEST_REQUEST = &request;
  Result<DigestDocument> decoded = json::decode<DigestDocument>(document);
  DIGEST_REQUEST = nullptr;
  if (!decoded)
    return std::unexpected(std::move(decoded.error()));
  NpmProjectLinks& entry = decoded->versions.links;
  NpmProjectLinks links{std::move(decoded->repository.text), std::move(decoded->homepage)};
  if (!links.repository)
    links.repository = std::move(entry.repository);
  if (!links.homepage)
    links.homepage = std::move(entry.homepage);
  return NpmPackageDigest{std::move(links), std::move(decoded->versions.kept)};
}

// The raw body is fetched, not a decoded record, so that `decode_npm_digest` can run with the
// request. `flat()` gives one contiguous buffer with the padding the decoder needs, and a null
// buffer means there is nothing to decode. Every failure gives nullopt.
async::Task<std::optional<NpmPackageDigest>> fetch_npm_digest(std::string name,
                                                              NpmDigestRequest request) {
  Result<http::Client> client = http::default_client();
  if (!client)
    co_return std::nullopt;
  std::function<http::Request()> make = [client = std::move(*client),
                                         url = http::npm_registry_url() + "/" + name] {
    return http::Request{client, url, {{"Accept", NPM_ACCEPT}}};
  };
  std::uint64_t transfer = 0;
  Result<http::Body> body = co_await http::detail::fetch_json_body(std::move(make), transfer);
  if (!body)
    co_return std::nullopt;
  http::Body::Flat flat = body->flat();
  if (flat.data == nullptr)
    co_return std::nullopt;
  Result<NpmPackageDigest> digest =
      decode_npm_digest(json::Padded{flat.data, flat.size, flat.padded_size}, request);
  if (!digest)
    co_return std::nullopt;
  co_return std::move(*digest);
}

// Reads the full version document (plain JSON Accept); every failure gives nullopt.
async::Task<std::optional<NpmProjectLinks>> fetch_npm_version_links(std::string name,
                                                                    std::string version) {
  Result<http::Client> client = http::default_client();
  if (!client)
    co_return std::nullopt;
  std::function<http::Request()> make =
      [client = std::move(*client), url = http::npm_registry_url() + "/" + name + "/" + version] {
        return http::Request{client, url, {{"Accept", "application/json"}}};
      };
  Result<VersionDocument> document =
      co_await http::get_json_with_retries<VersionDocument>(std::move(make));
  if (!document)
    co_return std::nullopt;
  co_return NpmProjectLinks{std::move(document->repository.text),
                            std::move(document->homepage.text)};
}

// The digest keeps only `version`. A version missing from the document gives nullopt, which
// differs from an empty map: an empty map means a version with no dependencies.
async::Task<std::optional<DependencyMap>> npm_version_dependencies(std::string name,
                                                                   std::string version) {
  NpmDigestRequest request{{version}, {}};
  std::optional<NpmPackageDigest> digest =
      co_await fetch_npm_digest(std::move(name), std::move(request));
  if (!digest)
    co_return std::nullopt;
  auto entry = digest->versions.find(version);
  if (entry == digest->versions.end())
    co_return std::nullopt;
  co_return std::move(entry->second);
}

// A crate listed more than once keeps the requirement listed last, as `build` decides.
async::Task<std::optional<DependencyMap>> cargo_version_dependencies(std::string name,
                                                                     std::string version) {
  Result<http::Client> client = http::default_client();
  if (!client)
    co_return std::nullopt;
  std::function<http::Request()> make = [client = std::move(*client),
                                         url = http::crates_api_url() + "/api/v1/crates/" + name +
                                               "/" + version + "/dependencies"] {
    return http::Request{client, url, {}};
  };
  Result<CargoDepsResponse> deps =
      co_await http::get_json_with_retries<CargoDepsResponse>(std::move(make));
  if (!deps)
    co_return std::nullopt;
  DependencyMap::Builder map;
  for (const CargoVersionDependency& dep : deps->dependencies)
    map.add(dep.crate_id, dep.req);
  co_return std::move(map).build();
}

// A release without `requires_dist` gives an empty map, meaning no dependencies; only a failed
// fetch or decode gives nullopt.
async::Task<std::optional<DependencyMap>> pypi_version_dependencies(std::string name,
                                                                    std::string version) {
  Result<http::Client> client = http::default_client();
  if (!client)
    co_return std::nullopt;
  std::function<http::Request()> make = [client = std::move(*client),
                                         url = http::pypi_release_url(name, version)] {
    return http::Request{client, url, {}};
  };
  Result<PypiVersionResponse> release =
      co_await http::get_json_with_retries<PypiVersionResponse>(std::move(make));
  if (!release)
    co_return std::nullopt;
  if (!release->info.requires_dist)
    co_return DependencyMap{};
  co_return parse_requires_dist(std::move(*release->info.requires_dist));
}

// Each line is cut at its first ";", which drops the environment marker, and the name ends at "["
// or "(". For example, "pkg[extra] (>=2.0) ; python_version<'3'" becomes "pkg[extra] (>=2.0)". The
// operator is found at ">", so the head is "pkg[extra] (" and the tail ">=2.0)". The surrounding
// parentheses are stripped, giving the name "pkg" with the requirement ">=2.0". A line with no
// operator, such as "pkg", gets "*". Blank lines and lines with no name are skipped.
DependencyMap parse_requires_dist(std::vector<std::string> lines) {
  DependencyMap::Builder map;
  for (const std::string& line : lines) {
    std::string_view spec = text::trim(std::string_view(line).substr(0, line.find(';')));
    if (spec.empty())
      continue;
    std::size_t op = spec.find_first_of("<>=!~");
    std::string_view head = spec.substr(0, op);
    std::string requirement = "*";
    if (op != std::string_view::npos) {
      std::string_view tail = text::trim(spec.substr(op));
      // "name (>=1.0)": the parentheses wrap the specifier, they belong to neither part.
      if (text::trim(head).ends_with('(') && tail.ends_with(')'))
        tail = text::trim(tail.substr(0, tail.size() - 1));
      requirement = std::string(tail);
    }
    std::string_view name = text::trim(head.substr(0, head.find_first_of("[(")));
    if (name.empty())
      continue;
    map.add(name, requirement);
  }
  return std::move(map).build();
}

// For example, name "foo" and version "1.0" give "Could not compare dependencies: foo 1.0 could
// not be read."
std::string unreadable_versions_note(std::string_view name, std::string_view version) {
  std::string note = "Could not compare dependencies: ";
  note += name;
  note += ' ';
  note += version;
  note += " could not be read.";
  return note;
}

// For example, old {a@1, b@2} against new {b@3, c@1} gives removed "a@1", changed "b: 2 -> 3" and
// added "c@1". A name whose requirement is the same in both maps gives no line.
SupplyChainDelta diff_dependency_maps(const DependencyMap& old_map, const DependencyMap& new_map) {
  // Both maps are sorted by name: one merge walk finds every entry, once to count (so each list
  // is made at its final size) and once to write.
  SupplyChainDelta delta;
  auto walk = [&](auto&& on_added, auto&& on_removed, auto&& on_changed) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < old_map.size() || j < new_map.size()) {
      // Once `new_map` is used up, every remaining old entry counts as removed; once `old_map` is
      // used up, the next branch counts every remaining new entry as added.
      if (j == new_map.size() || (i < old_map.size() && old_map.at(i).name < new_map.at(j).name)) {
        on_removed(old_map.at(i++));
      } else if (i == old_map.size() || new_map.at(j).name < old_map.at(i).name) {
        on_added(new_map.at(j++));
      } else {
        DependencyMap::Entry before = old_map.at(i++);
        DependencyMap::Entry after = new_map.at(j++);
        if (before.requirement != after.requirement)
          on_changed(before, after);
      }
    }
  };
  std::size_t added = 0;
  std::size_t removed = 0;
  std::size_t changed = 0;
  walk([&](DependencyMap::Entry) { ++added; }, [&](DependencyMap::Entry) { ++removed; },
       [&](DependencyMap::Entry, DependencyMap::Entry) { ++changed; });
  delta.added.reserve(added);
  delta.removed.reserve(removed);
  delta.changed.reserve(changed);
  auto append_entry = [](std::vector<std::string>& list, DependencyMap::Entry entry) {
    std::string& line = list.emplace_back();
    line.reserve(entry.name.size() + 1 + entry.requirement.size());
    line.append(entry.name).append("@").append(entry.requirement);
  };
  walk([&](DependencyMap::Entry entry) { append_entry(delta.added, entry); },
       [&](DependencyMap::Entry entry) { append_entry(delta.removed, entry); },
       [&](DependencyMap::Entry before, DependencyMap::Entry after) {
         std::string& line = delta.changed.emplace_back();
         line.reserve(before.name.size() + 2 + before.requirement.size() + 4 +
                      after.requirement.size());
         line.append(before.name).append(": ").append(before.requirement).append(" -> ");
         line.append(after.requirement);
       });
  // The note is set only when the walk found nothing; renderers then show the note instead of the
  // "nothing" wording.
  if (delta.added.empty() && delta.removed.empty() && delta.changed.empty())
    delta.note = NO_CHANGES_NOTE;
  return delta;
}

} // namespace bramix::report
