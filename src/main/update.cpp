#include "main/update.hpp"

namespace bramix {

async::Task<Result<>> cmd_update(const std::filesystem::path&, const NameList&, const NameList&,
                                 const Config&, bool) {
  co_return fail("the update command is not available yet");
}

} // namespace bramix
