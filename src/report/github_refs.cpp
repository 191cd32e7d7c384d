#include "report/github_refs.hpp"

#include "http/github.hpp"
#include "platform/git_ref.hpp"
#include "platform/text.hpp"
#include "report/analysis.hpp"
#include "report/run_memo.hpp"
#include "report/web_hosts.hpp"

#include <algorithm>
#include <array>
#include <tuple>

namespace bramix::report {

namespace {

using RefKey = std::tuple<std::string, std::string, std::string, std::string>;
using RepoKey = std::pair<std::string, std::string>;

RunMemo<RefKey>& ref_memo() {
  static RunMemo<RefKey> memo;
  return memo;
}

RunMemo<RepoKey>& archived_memo() {
  static RunMemo<RepoKey> memo;
  return memo;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [&](char a, char b) { return low(a) == low(b); });
}

// The text after the forms in which registries name a GitHub repository ("owner/repo..." follows
// each), scheme and host compared without letter case; none for any other text.
std::optional<std::string_view> after_github_form(std::string_view text) {
  const std::string host(web::GITHUB_HOST);
  const std::array<std::string, 8> forms = {
      "https://" + host + "/",       "http://" + host + "/",
      "git+https://" + host + "/",   "git://" + host + "/",
      "git+ssh://git@" + host + "/", "ssh://git@" + host + "/",
      "git@" + host + ":",           "github:"};
  for (const std::string& form : forms)
    if (starts_with_ignoring_case(text, form))
      return text.substr(form.size());
  return std::nullopt;
}

// The first two "/" pieces of a path, owner and repository name; none without a "/".
std::optional<std::pair<std::string_view, std::string_view>>
first_two_pieces(std::string_view path) {
  std::size_t slash = path.find('/');
  if (slash == std::string_view::npos)
    return std::nullopt;
  std::string_view second = path.substr(slash + 1);
  return std::pair{path.substr(0, slash), second.substr(0, second.find('/'))};
}

// A full version, MAJOR.MINOR.PATCH of decimal numbers with an optional "v" ("1.2.3",
// "v4.2.2"): a version a tag is likely named after. "8" or "1.2" is a range's shorthand, which
// names no release.
bool is_full_version(std::string_view core) {
  if (core.starts_with('v'))
    core.remove_prefix(1);
  int parts = 0;
  for (std::size_t start = 0; start <= core.size(); ++parts) {
    std::size_t end = std::min(core.find('.', start), core.size());
    std::string_view part = core.substr(start, end - start);
    if (!text::is_ascii_digits(part))
      return false;
    start = end + 1;
  }
  return parts == 3;
}

bool has_ascii_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void add_unique(std::vector<std::string>& list, std::string name) {
  if (std::find(list.begin(), list.end(), name) == list.end())
    list.push_back(std::move(name));
}

} // namespace

std::optional<std::string> normalize_repo_url(std::string_view text) {
  std::optional<std::string_view> rest = after_github_form(text::trim(text));
  if (!rest)
    return std::nullopt;
  // Only owner and name count: a fragment ("#readme"), a query, a tree path or a page such as
  // "/releases" after them is dropped.
  auto pieces = first_two_pieces(rest->substr(0, rest->find_first_of("#?")));
  if (!pieces)
    return std::nullopt;
  auto [owner, repo] = *pieces;
  while (repo.ends_with(".git"))
    repo.remove_suffix(4);
  if (!http::is_github_owner(owner) || !http::is_github_repo(repo))
    return std::nullopt;
  return std::string(web::GITHUB_PREFIX) + std::string(owner) + "/" + std::string(repo);
}

std::string expand_npm_shorthand(std::string_view repository) {
  std::string_view trimmed = text::trim(repository);
  // npm reads a text without a scheme or another host's prefix ("gitlab:o/r") as GitHub's.
  if (trimmed.find(':') != std::string_view::npos || trimmed.find('/') == std::string_view::npos)
    return std::string(repository);
  return "github:" + std::string(trimmed);
}

std::optional<std::pair<std::string, std::string>> github_repo_owner_name(std::string_view url) {
  if (!url.starts_with(web::GITHUB_PREFIX))
    return std::nullopt;
  auto pieces = first_two_pieces(url.substr(web::GITHUB_PREFIX.size()));
  // Only GitHub's own names go into a request path or a link.
  if (!pieces || !http::is_github_owner(pieces->first) || !http::is_github_repo(pieces->second))
    return std::nullopt;
  return std::pair{std::string(pieces->first), std::string(pieces->second)};
}

std::vector<std::string> github_ref_candidates(std::string_view version) {
  std::vector<std::string> bases;
  bases.emplace_back(text::trim(version));
  if (std::optional<std::string> core = extract_version_core(version))
    bases.push_back(std::move(*core));
  std::vector<std::string> list;
  for (const std::string& base : bases) {
    if (base.empty())
      continue;
    std::string bare = base.substr(std::min(base.find_first_not_of('v'), base.size()));
    add_unique(list, base);
    if (bare != base)
      add_unique(list, bare);
    if (!base.starts_with('v') && has_ascii_digit(base))
      add_unique(list, "v" + base);
    if (has_ascii_digit(bare)) {
      add_unique(list, "release-" + bare);
      add_unique(list, "release/" + bare);
    }
  }
  return list;
}

bool is_possible_ref_name(std::string_view ref) {
  // The name is asked for as "refs/{kind}/{ref}", so git's rule against the single name "@"
  // does not apply: "refs/tags/@" is a valid ref.
  return git_ref::valid_below_refs(ref);
}

async::Task<bool> github_ref_exists(http::Client client, std::string owner, std::string repo,
                                    std::string kind, std::string ref) {
  if (!is_possible_ref_name(ref))
    co_return false;
  RefKey key{owner, repo, kind, ref};
  RunMemo<RefKey>::Ask ask = [client = std::move(client), owner = std::move(owner),
                              repo = std::move(repo), kind = std::move(kind),
                              ref = std::move(ref)]() -> async::Task<std::optional<bool>> {
    auto refs = co_await http::fetch_matching_refs(client, owner, repo, kind, ref);
    if (!refs)
      co_return std::nullopt;
    co_return http::has_matching_ref(*refs, kind, ref);
  };
  std::optional<bool> exists = co_await ref_memo().get(std::move(key), std::move(ask));
  co_return exists.value_or(false);
}

async::Task<std::optional<std::string>>
resolve_github_compare_ref(std::string owner, std::string repo, std::string version) {
  Result<http::Client> client = http::github_client();
  if (!client)
    co_return std::nullopt;
  std::vector<std::string> candidates = github_ref_candidates(version);
  for (const char* kind : {"tags", "heads"})
    for (const std::string& candidate : candidates)
      if (co_await github_ref_exists(*client, owner, repo, kind, candidate))
        co_return candidate;
  co_return std::nullopt;
}

async::Task<std::optional<std::string>> github_compare_link(std::string repository,
                                                            std::string from, std::string to) {
  std::optional<std::string> url = normalize_repo_url(repository);
  if (!url)
    co_return std::nullopt;
  auto owner_repo = github_repo_owner_name(*url);
  if (!owner_repo)
    co_return std::nullopt;
  auto& [owner, repo] = *owner_repo;
  std::optional<std::string> from_ref = co_await resolve_github_compare_ref(owner, repo, from);
  std::optional<std::string> to_ref = co_await resolve_github_compare_ref(owner, repo, to);
  if (!from_ref || !to_ref) {
    // Unfound refs fall back to the version cores, but only to full versions: a core cut out of
    // a ref such as "dev" or "service-v2", or of a range such as "1.x" or "8", names no tag.
    from_ref = extract_version_core(from);
    to_ref = extract_version_core(to);
    if (!from_ref || !to_ref || !is_full_version(*from_ref) || !is_full_version(*to_ref))
      co_return std::nullopt;
  }
  co_return *url + "/compare/" + *from_ref + "..." + *to_ref;
}

void reset_github_memo() {
  ref_memo().clear();
  archived_memo().clear();
  http::reset_github_rate_limit();
}

async::Task<std::optional<bool>>
memoized_archived(std::string owner, std::string repo,
                  std::function<async::Task<std::optional<bool>>()> ask) {
  co_return co_await archived_memo().get(RepoKey{std::move(owner), std::move(repo)},
                                         std::move(ask));
}

} // namespace bramix::report
