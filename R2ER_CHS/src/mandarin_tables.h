// The Mandarin module's tables: pinyin syllables to phonemes, Bopomofo symbols to pinyin,
// and the two respelling tables applied to a whole syllable made from Bopomofo.
// Thread safety: constant data.
#pragma once

#include <span>
#include <string_view>

namespace r2er::chs {

// One pinyin key (lower case, ASCII; "u:" and "v" both write the umlaut u) and the
// syllable's phonemes: the initial's phoneme, a blank and the final's, or the final alone.
struct PinyinEntry {
  std::string_view pinyin;
  std::string_view phonemes;
};

// One Bopomofo symbol (or U+4E00 written for the medial i) and its pinyin.
struct BopomofoEntry {
  char16_t symbol;
  std::string_view pinyin;
};

// A whole-syllable respelling.
struct SpellingEntry {
  std::string_view from;
  std::string_view to;
};

// The 441 pinyin keys, sorted. No two keys are equal; several are prefixes of others
// (xi, xiong), so a look-up takes the longest key the text starts with.
std::span<const PinyinEntry> PinyinPhonemeTable();
// The 42 Bopomofo entries (tone marks are not in it).
std::span<const BopomofoEntry> BopomofoTable();
// First respelling: a syllable without an initial written the way pinyin spells it alone
// (i yi, ong weng, u: yu ...). Second: a bare retroflex or sibilant initial gets its
// vowel (zh zhi, s si ...).
std::span<const SpellingEntry> FirstSpellingTable();
std::span<const SpellingEntry> SecondSpellingTable();

}  // namespace r2er::chs
