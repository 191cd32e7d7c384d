/*
 * Shares TOML manifest handling between plugins. parse turns the TOML library's parse exception
 * into an error result that carries the position. list_file wraps a listing function with read and
 * parse context. update_file runs its steps in a fixed order: read, validate, look up, rewrite,
 * reparse and write.
 */
#include "plugins/shared/toml_manifest.hpp"

#include "platform/fs.hpp"
#include "platform/toml_edit/document.hpp"
#include "plugin/common.hpp"

#include <fmt/format.h>

namespace bramix::plugins::toml_manifest {

Result<toml::table> parse(std::string_view text) {
  try {
    // toml::parse throws on invalid input, so the exception is caught here and turned into an
    // error that carries the start line and column.
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    return fail(fmt::format("{} at line {}, column {}", e.description(), e.source().begin.line,
                            e.source().begin.column));
  }
}

Result<DependencyList> list_file(const fs::path& path,
                                 Result<DependencyList> (*list)(std::string_view text)) {
  auto text = fs_util::read_utf8_file(path);
  if (!text)
    return fail(std::move(text.error()).context(fmt::format("failed to read {}", path.string())));
  auto deps = list(*text);
  if (!deps)
    return fail(std::move(deps.error()).context(fmt::format("failed to parse {}", path.string())));
  return deps;
}

async::Task<Result<std::size_t>> update_file(const Plugin& owner, const fs::path& dir,
                                             fs::path path,
                                             const std::vector<std::string>& selected,
                                             const Config& config, RewriteText rewrite) {
  auto text = fs_util::read_utf8_file(path);
  if (!text)
    co_return fail(std::move(text.error()));
  // The document is parsed only to reject a broken file; the result is discarded, and the rewrite
  // works on the raw text.
  if (auto doc = toml_edit::Document::parse(*text); !doc)
    co_return fail(std::move(doc.error()));
  auto checked = co_await owner.check_updates(dir, config);
  if (!checked)
    co_return fail(std::move(checked.error()));
  auto kept = bramix::plugin::select_for_update(*checked, selected);
  auto updated = rewrite(*text, kept);
  if (!updated)
    co_return fail(std::move(updated.error()));
  // The edited text is checked with the same parser as parse, not the editing one, before anything
  // reaches the file.
  if (auto reread = parse(*updated); !reread)
    co_return fail(std::move(reread.error())
                       .context(fmt::format("refusing to write {}: the edited text does not parse",
                                            path.string())));
  if (auto written = fs_util::write_file_atomic(path, *updated); !written)
    co_return fail(std::move(written.error()));
  co_return co_await bramix::plugin::count_rewritten(owner, dir, *checked);
}

} // namespace bramix::plugins::toml_manifest
