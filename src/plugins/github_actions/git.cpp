#include "plugins/github_actions/git.hpp"

#include "http/services.hpp"
#include "platform/async/process.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>

#include <optional>

namespace bramix::plugins::github_actions {

Result<std::string> parse_ls_remote_output(std::string_view out) {
  for (auto line : text::split_lines(out)) {
    if (text::trim(line).empty())
      continue;
    auto fields = text::split_whitespace(line);
    if (fields.size() < 2 || fields[1].size() < 10 || !fields[1].starts_with("refs/tags/"))
      return fail("failed to parse tag output");
    return std::string(fields[1].substr(10));
  }
  return fail("no published tags found");
}

namespace {

// Set when a `git ls-remote` of this run was stopped at its deadline: the code host does not
// answer, and every later one would wait out the same deadline.
std::optional<std::string>& deadline_passed() {
  static std::optional<std::string> reason;
  return reason;
}

// The text of a child stopped at its deadline begins with these words.
bool is_deadline(std::string_view stopped) {
  return stopped.starts_with("took longer than the deadline");
}

} // namespace

Result<std::string> fetch_latest_git_tag_from(std::string_view host_url,
                                              std::string_view repository) {
  if (deadline_passed())
    return fail(fmt::format("git ls-remote not started for {}: an earlier one {}", repository,
                            *deadline_passed()));
  // The scanned tree's own git configuration must not apply: run outside it, and never let a
  // configured address start a command through the "ext" transport.
  std::vector<std::string> argv = {
      "git",    "-c",     "protocol.ext.allow=never", "ls-remote",
      "--tags", "--refs", "--sort=-version:refname",  fmt::format("{}/{}", host_url, repository)};
  // A repository that wants credentials must fail at once, never wait on a password prompt.
  auto output =
      async::run_process_blocking(std::move(argv), std::filesystem::path("/"),
                                  {"GIT_TERMINAL_PROMPT=0", "GIT_ASKPASS=", "SSH_ASKPASS="});
  if (!output)
    return fail(std::move(output.error())
                    .context(fmt::format("failed to run git ls-remote for {}", repository)));
  // A git that hangs or floods is ended at its limit; what it wrote no longer tells why it failed.
  if (output->stopped && is_deadline(*output->stopped))
    deadline_passed() = *output->stopped;
  if (output->stopped)
    return fail(fmt::format("git ls-remote failed for {}: {}", repository, *output->stopped));
  if (output->exit_code != 0)
    return fail(fmt::format("git ls-remote failed for {}: {}", repository,
                            text::trim(text::lossy_utf8_per_byte(output->err))));
  if (!text::is_valid_utf8(output->out))
    return fail(Error("invalid utf-8 sequence")
                    .context(fmt::format("invalid utf-8 from git ls-remote for {}", repository)));
  return parse_ls_remote_output(output->out);
}

void reset_git_deadline() {
  deadline_passed().reset();
}

Result<std::string> fetch_latest_git_tag(std::string_view repository) {
  return fetch_latest_git_tag_from(http::git_host_url(), repository);
}

} // namespace bramix::plugins::github_actions
