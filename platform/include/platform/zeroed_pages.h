// Large zero-filled arrays whose memory is taken from the system only where it is written.
//
// An array made here reads as zeros everywhere from the start, but a page of it becomes
// resident only when it is first written: a ring or work buffer sized for the longest case
// costs the memory of the part in use. Sizes are in bytes; the block starts on a page
// boundary (so any alignment up to the page size holds).
//
// Threads: the functions keep no state; a block is used like any other heap block.
#pragma once

#include <cstddef>

namespace platform {

// Blocks below this size come from the ordinary heap, zeroed by a write: a few pages gain
// nothing from a mapping of their own.
inline constexpr std::size_t kZeroedPagesThreshold = 64 * 1024;

// How a block will be written: sparsely (pages become resident one by one as they are
// written) or densely (all of it soon after it is made: large pages are asked for where
// the system offers them, so that filling a table of megabytes takes a few page faults
// instead of one per 4 KiB).
enum class PageUse { kSparse, kDense };

// A block of `bytes` zero bytes (null for 0 bytes); throws std::bad_alloc when the system
// gives no memory. Free it with FreeZeroedPages and the same size.
void* AllocateZeroedPages(std::size_t bytes, PageUse use = PageUse::kSparse);
// Frees a block of AllocateZeroedPages, given its size and use (null does nothing).
void FreeZeroedPages(void* block, std::size_t bytes, PageUse use = PageUse::kSparse) noexcept;
// Makes the whole block read as zeros again and gives its written pages back to the
// system.
void ZeroPages(void* block, std::size_t bytes) noexcept;

}  // namespace platform
