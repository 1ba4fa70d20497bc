// Constant tables of the Japanese converter and splitter, keys in code page 932.
#pragma once

#include <span>
#include <string_view>

#include "kana_cp932.h"

namespace r2er::jpn {

// A key and the phonemes it is read as (several symbols joined by blanks, "k a").
struct TableEntry {
  TableKey key;
  std::string_view phonemes;
  constexpr std::string_view text() const { return key.view(); }
};

// Two-character units (a kana with a small kana) and their romaji forms, in eight tables
// searched in order (small a, i, u, e, o, ya, yu, yo). 357 entries.
std::span<const std::span<const TableEntry>> KanaDigraphTables();
// Single units: katakana rows with their romaji, hiragana rows, small kana, ヵ ヶ ヴ and
// the sokuon forms. 243 entries, searched in order.
std::span<const TableEntry> KanaPhonemeTable();

// The moraic nasal keys ん ン n m, in order.
std::span<const TableKey> NasalKeys();
// The long-vowel keys ー － -, in order; they are read as the phoneme "-".
std::span<const TableKey> LongVowelKeys();

// A context list of the moraic nasal: the units after which it takes this allophone.
struct NasalContext {
  std::string_view allophone;
  std::span<const TableKey> following;
};
// Six lists searched in order ("N\", "N'", "N", "m'", "m", "J").
std::span<const NasalContext> MoraicNasalTable();
inline constexpr std::string_view kNasalDefault = "n";   // when no list holds the unit
inline constexpr TableKey kNasalEndOfInputUnit = EncodeKey(u"あ");  // assumed at the end

// Small kana with their full-size forms (UTF-16), for the splitter. っ and ッ are not here.
struct KanaPair {
  char16_t small;
  char16_t full;
};
std::span<const KanaPair> KanaPairTable();

}  // namespace r2er::jpn
