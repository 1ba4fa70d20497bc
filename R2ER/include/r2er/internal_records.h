// The framework's records in the module's 8-bit code page: a queued lyric and one note's
// result, the form every converter of the framework reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "r2er/code_page.h"

namespace r2er {

inline constexpr std::size_t kInternalLyricBytes = 32;  // NUL included
inline constexpr std::size_t kMaxInternalLyricBytes = 31;
inline constexpr std::size_t kInternalPhonemeBytes = 8;
inline constexpr std::size_t kInternalTextBytes = 32;
inline constexpr std::size_t kInternalEntries = 32;

struct InternalLyric {
  std::int32_t reserved1;
  std::int32_t reserved2;
  char lyric[kInternalLyricBytes];  // NUL-terminated, at most 31 bytes, whole characters
};

// One note's result. Entry i has a phoneme string (several symbols may be joined by
// blanks, as in "k a") and the text it was read from. The phoneme strings lie back to
// back in one area, so a module whose result has one entry may store a string longer
// than one field from field 0 on (PhonemeArea).
struct InternalResult {
  std::int32_t count;  // 0..32
  char phonemes[kInternalEntries * kInternalPhonemeBytes];
  char texts[kInternalEntries][kInternalTextBytes];

  char* Phoneme(std::size_t i) { return phonemes + i * kInternalPhonemeBytes; }
  const char* Phoneme(std::size_t i) const { return phonemes + i * kInternalPhonemeBytes; }
};

// Adds one entry while count is below 32 and answers whether it was written. The phoneme
// is cut to 7 bytes and the text to 31, never inside a two-byte character of the code page.
bool AddResultEntry(InternalResult* result, std::string_view phoneme, std::string_view text,
                    const CodePage& codePage);

}  // namespace r2er
