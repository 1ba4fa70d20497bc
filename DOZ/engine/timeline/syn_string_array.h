// A growable array of narrow strings (phoneme and unit names) that grows by exactly one
// element per append. Copies are deep. Assignment and Clear keep the storage, so an array
// that is refilled with names like its earlier ones (the records of a plan, reused note
// after note) allocates nothing once grown. Owned by whoever holds it; not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class SynStringArray {
 public:
  SynStringArray() = default;
  SynStringArray(const SynStringArray& other);
  SynStringArray& operator=(const SynStringArray& other);
  SynStringArray(SynStringArray&&) noexcept = default;
  SynStringArray& operator=(SynStringArray&&) noexcept = default;
  ~SynStringArray() = default;

  // Copies a zero-terminated string (null reads as empty) to the end. When the array is
  // full it reallocates exactly count + 1 elements. Throws std::bad_alloc.
  void Append(const char* text);
  // Empties the array; its storage stays for the next names.
  void Clear();
  // Makes room for at least n strings, keeping the contents. Throws std::bad_alloc.
  void Reserve(std::uint32_t n);

  std::int32_t count() const { return count_; }
  std::uint32_t capacity() const { return capacity_; }
  // The item at index i (0 <= i < count()).
  const std::string& operator[](std::int32_t i) const { return items_[i]; }

 private:
  std::unique_ptr<std::string[]> items_;
  std::uint32_t capacity_ = 0;
  std::int32_t count_ = 0;
};
