// The libFuzzer driver of one entry function, chosen when it is built (BRAMIX_FUZZ_ENTRY).

#include "entries.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bramix::fuzz::BRAMIX_FUZZ_ENTRY(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
