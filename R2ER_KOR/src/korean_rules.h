// The steps of a Korean phrase conversion, on UTF-16 text:
//   ApplyReplacements   word pairs read another way (letter names with a particle, ㄹ as ㄴ);
//   ApplyRulePass1      held notes ("-" runs closed by "/"), placeholders, word boundaries;
//   ApplyRulePass2      pronunciation rules across syllable pairs (liaison, nasalisation,
//                       aspiration, tensification, cluster reduction, neutralisation);
//   BuildPhonemeStrings one phoneme string per sung note.
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace r2er::kor {

inline constexpr char16_t kPlaceholder = u'\uC544';  // 아, sung "a"
// What a put appends for a note that brings no syllable of its own (a "-" note that opens
// no hold, a note starting with ".", an empty one): no hangul syllable, so the first pass
// turns it into the placeholder 아, which the rules treat as absent. A plain 아 would take
// the consonant of the syllable before it (각 then "-" would sing 가 and 가).
inline constexpr char16_t kStandIn = u'\uFFFD';

// The working text of a phrase with one hold mark and one placeholder mark per character.
struct PhraseText {
  std::u16string text;
  // 0 none, 1 a held continuation note, 2 a held note that also sings the held
  // syllable's final consonant.
  std::vector<std::uint8_t> hold;
  std::vector<std::uint8_t> placeholder;  // 1: the character became the placeholder 아

  explicit PhraseText(std::u16string t = {})
      : text(std::move(t)), hold(text.size(), 0), placeholder(text.size(), 0) {}
  void Erase(std::size_t i);
};

// Replaces every occurrence of each pair's first word by its second, in table order.
void ApplyReplacements(std::u16string* text);

// Holds, placeholders and blanks. A "-" opens a run of held notes. "/" closes it: the
// syllable before the run loses its final consonant, every held note sings its vowel, and
// the last one also the consonant; the "/" leaves the text. A run that ends without "/"
// loses its first "-" (the one written with the held syllable, so text and notes line
// up) and the syllable before it keeps its sound. Other characters that are no hangul
// syllable become the placeholder; blanks go, "." becomes a word boundary (one blank).
void ApplyRulePass1(PhraseText* phrase);

// The pronunciation rules over each pair of neighbouring syllables, on a copy of the
// working text (placeholders, blanks and "-" count as absent).
std::u16string ApplyRulePass2(const PhraseText& phrase);

// One phoneme string per hangul syllable or "-" of `result` (blanks are skipped), with the
// marks of the working text it was made from (same length).
std::vector<std::u16string> BuildPhonemeStrings(const std::u16string& result,
                                                const PhraseText& marks);

}  // namespace r2er::kor
