#include "platform/zeroed_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace platform {

// Small blocks: the heap, cleared at once. Large blocks: a private anonymous mapping, which
// the kernel backs with zero pages until they are written.
namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Dense blocks of half a large page or more are mapped in whole large pages (a large page
// for a block of a little under one costs little and saves hundreds of faults).
bool InLargePages(std::size_t bytes, PageUse use) { return use == PageUse::kDense && bytes >= kLargePage / 2; }

std::size_t MappedBytes(std::size_t bytes) { return (bytes + kLargePage - 1) / kLargePage * kLargePage; }

}  // namespace

void* AllocateZeroedPages(std::size_t bytes, PageUse use) {
  if (bytes == 0) return nullptr;
  if (bytes < kZeroedPagesThreshold) {
    void* block = ::operator new(bytes, std::align_val_t{64});
    std::memset(block, 0, bytes);
    return block;
  }
  if (InLargePages(bytes, use)) {
    // Map one large page more than needed and keep the part that starts on a large-page
    // boundary, so that the kernel can back it with large pages.
    const std::size_t mapped = MappedBytes(bytes);
    void* region = ::mmap(nullptr, mapped + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(region);
    const std::uintptr_t aligned = (start + kLargePage - 1) & ~(std::uintptr_t{kLargePage} - 1);
    if (aligned > start) ::munmap(region, aligned - start);
    const std::uintptr_t end = start + mapped + kLargePage;
    if (end > aligned + mapped) ::munmap(reinterpret_cast<void*>(aligned + mapped), end - (aligned + mapped));
    void* block = reinterpret_cast<void*>(aligned);
    ::madvise(block, mapped, MADV_HUGEPAGE);  // advice only: small pages serve as well
    return block;
  }
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw std::bad_alloc();
  return block;
}

void FreeZeroedPages(void* block, std::size_t bytes, PageUse use) noexcept {
  if (block == nullptr || bytes == 0) return;
  if (bytes < kZeroedPagesThreshold) {
    ::operator delete(block, std::align_val_t{64});
    return;
  }
  ::munmap(block, InLargePages(bytes, use) ? MappedBytes(bytes) : bytes);
}

void ZeroPages(void* block, std::size_t bytes) noexcept {
  if (block == nullptr || bytes == 0) return;
  // A private anonymous mapping reads as zeros after MADV_DONTNEED; should the advice fail,
  // the block is cleared by writing.
  if (bytes < kZeroedPagesThreshold || ::madvise(block, bytes, MADV_DONTNEED) != 0) {
    std::memset(block, 0, bytes);
  }
}

}  // namespace platform
