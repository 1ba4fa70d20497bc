// The Korean module's tables: phonemes of the Johab field values, and the word pairs
// replaced in a phrase before the pronunciation rules.
// Thread safety: constant data.
#pragma once

#include <span>
#include <string_view>

namespace r2er::kor {

// Extra onset values of the phoneme string step: ㅅ and ㅆ before ㅛ ㅟ ㅠ ㅣ, the sounded
// ㅇ after a word boundary, and ㄹ after a vowel.
inline constexpr int kOnsetSh = 26;
inline constexpr int kOnsetSoundedNg = 27;
inline constexpr int kOnsetFlap = 28;
inline constexpr int kOnsetSsh = 29;

// The phoneme of a field value; empty for a value the table has no entry for.
std::u16string_view OnsetPhoneme(int onset);
std::u16string_view VowelPhoneme(int vowel);
std::u16string_view CodaPhoneme(int coda);

// A pair of equal-length words: every occurrence of `from` in a phrase becomes `to`.
struct Replacement {
  std::u16string_view from;
  std::u16string_view to;
};
// The 32 pairs, in the order they are applied.
std::span<const Replacement> PhonemeReplacementTable();

}  // namespace r2er::kor
