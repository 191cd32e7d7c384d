#include "main/update.hpp"

#include "main/discovery.hpp"

namespace bramix {

async::Task<Result<>> cmd_update(const std::filesystem::path& root, const NameList& only,
                                 const NameList&, const Config&, bool) {
  auto pairs = walk_all_plugin_dirs(root, only);
  if (!pairs)
    co_return fail(std::move(pairs.error()));
  if (report_empty_discovery(*pairs))
    co_return Result<>{};
  co_return fail("the update command is not available yet");
}

} // namespace bramix
