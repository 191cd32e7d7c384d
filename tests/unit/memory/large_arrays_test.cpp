#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Where each array goes, so the compiler cannot leave out a new and delete that it sees paired.
void* volatile ESCAPED = nullptr;

// Arrays on both sides of the size placed in pages of their own keep every byte written, come
// aligned as new must give them, and go back through delete[] of every form.
TEST(LargeArrays, HoldTheirBytesAndComeAligned) {
  const std::size_t sizes[] = {1,
                               15,
                               4096,
                               (std::size_t{2} << 20) - 1,
                               std::size_t{2} << 20,
                               (std::size_t{5} << 20) + 3,
                               std::size_t{33} << 20};
  for (volatile std::size_t size : sizes) {
    SCOPED_TRACE(size);
    std::unique_ptr<std::uint8_t[]> array(new std::uint8_t[size]);
    ESCAPED = array.get();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.get()) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0U);
    for (std::size_t i = 0; i < size; i += 4093)
      array[i] = static_cast<std::uint8_t>(i * 7);
    array[size - 1] = 0xA5;
    for (std::size_t i = 0; i < size - 1; i += 4093)
      ASSERT_EQ(array[i], static_cast<std::uint8_t>(i * 7));
    EXPECT_EQ(array[size - 1], 0xA5);

    auto* quiet = new (std::nothrow) std::uint32_t[size];
    ASSERT_NE(quiet, nullptr);
    ESCAPED = quiet;
    quiet[size - 1] = 7;
    operator delete[](quiet, std::nothrow);
  }
}

TEST(LargeArrays, AnImpossibleSizeFailsAsNewMust) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's own allocator ends the process on such a size";
#endif
  volatile std::size_t impossible = static_cast<std::size_t>(-1) / 4;
  ESCAPED = new (std::nothrow) std::uint8_t[impossible];
  EXPECT_EQ(ESCAPED, nullptr);
  EXPECT_THROW(ESCAPED = new std::uint8_t[impossible], std::bad_alloc);
}

} // namespace
