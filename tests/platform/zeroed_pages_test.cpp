// Zero-filled blocks: every size and use reads as zeros, keeps the alignment its users
// need, and reads as zeros again after ZeroPages, however much of it was written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/zeroed_pages.h"

namespace {

bool AllZero(const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

TEST(ZeroedPages, BlocksReadAsZerosBeforeAndAfterZeroPages) {
  struct Case {
    std::size_t bytes;
    platform::PageUse use;
  };
  // Heap-sized, mapped, and mapped in large pages (not a whole number of them).
  const Case cases[] = {{100, platform::PageUse::kSparse},
                        {platform::kZeroedPagesThreshold + 12, platform::PageUse::kSparse},
                        {(std::size_t{5} << 20) + 4100, platform::PageUse::kDense},
                        {300 * 1024, platform::PageUse::kDense}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto* p = static_cast<unsigned char*>(platform::AllocateZeroedPages(c.bytes, c.use));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
    EXPECT_TRUE(AllZero(p, c.bytes));
    std::memset(p, 0xA5, c.bytes);  // every byte is writable
    platform::ZeroPages(p, c.bytes);
    EXPECT_TRUE(AllZero(p, c.bytes));
    platform::FreeZeroedPages(p, c.bytes, c.use);
  }
  EXPECT_EQ(platform::AllocateZeroedPages(0), nullptr);
  platform::FreeZeroedPages(nullptr, 0);
}

}  // namespace
