// One entry of the real-time lyric block: the phonemes of one syllable.
#pragma once

#include <cstdint>

struct SynLyricEntry {
  static constexpr int kMaxPhonemes = 32;
  static constexpr int kNameBytes = 17;  // zero-terminated names of at most 16 bytes

  std::uint8_t phonemeCount = 0;  // 0 to 32
  char names[kMaxPhonemes][kNameBytes] = {};
  std::uint8_t phonemeBytes[kMaxPhonemes] = {};
};
static_assert(sizeof(SynLyricEntry) == 1 + 32 * 17 + 32, "lyric entry layout");
