/*
 * Splits one lyric record into syllables for the English module. Split first tries the hand split.
 * Otherwise it converts the record, asks for the upper-cased word's syllabicated spelling, and
 * CutLikeSpelling maps the spelling's hyphen-separated pieces onto the lyric by character count,
 * so the lyric keeps its own case. The pieces become result entries whose texts are copied into
 * the list, and the hyphens are added last.
 */
#include "english_syllabifier.h"

#include "english_converter.h"
#include "r2er/char_tests.h"
#include "r2er/conversions.h"
#include "r2er/syllable_decorators.h"

namespace r2er::eng {
namespace {

constexpr std::size_t kMaxSyllableBytes = 30;

std::size_t CountCharacters(std::string_view text, const CodePage& codePage) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const std::size_t bytes = CharacterBytes(text.substr(i), codePage);
    // A zero answer counts as a one-byte character, so the count always advances.
    i += bytes == 0 ? 1 : bytes;
  }
  return count;
}

}  // namespace

std::vector<std::string_view> CutLikeSpelling(std::string_view lyric, std::string_view spelling,
                                              const CodePage& codePage) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;  // position in the lyric
  std::size_t pos = 0;
  while (pos < spelling.size()) {
    while (pos < spelling.size() && spelling[pos] == '-') ++pos;
    std::size_t end = pos;
    while (end < spelling.size() && spelling[end] != '-') ++end;
    if (end == pos) break;
    // For example, "BEAU-TI-FUL" against "Beautiful" counts 4, 2 and 3 characters, giving "Beau",
    // "ti" and "ful".
    const std::size_t characters = CountCharacters(spelling.substr(pos, end - pos), codePage);
    pos = end;
    const std::size_t start = at;
    for (std::size_t k = 0; k < characters; ++k) {
      // The lyric has fewer characters than the spelling.
      if (at >= lyric.size()) return {};
      const std::size_t bytes = CharacterBytes(lyric.substr(at), codePage);
      at += bytes == 0 ? 1 : bytes;
    }
    if (at - start > kMaxSyllableBytes || pieces.size() >= kSlotCount) return {};
    pieces.push_back(lyric.substr(start, at - start));
  }
  // Leftover lyric characters, or an empty spelling, reject the cut.
  if (at != lyric.size() || pieces.empty()) return {};
  return pieces;
}

std::int32_t EnglishSyllabifier::Split(R2erSlot& slot, const R2erLyricRecord& record,
                                       R2erPhonemeList* list, std::int32_t /*lastPiece*/) {
  if (SplitManualSyllables(record, list)) return kOk;
  InternalLyric lyric;
  ToInternalLyric(record, slot.codePage(), &lyric);
  const std::string_view text = FieldText(lyric.lyric, kInternalLyricBytes);
  InternalResult result{};
  // An empty lyric leaves the result with no entries, so the list gets a count of 0.
  if (!text.empty()) {
    const std::string upper = UpperCaseCodePage(text, slot.codePage());
    std::string spelling =
        AskUserDictionary(slot.udm(), upper, kMaxLyricUnits, slot.codePage(), false);
    if (spelling.empty()) spelling = std::string(dictionary_.Syllabication(upper));
    std::vector<std::string_view> pieces = CutLikeSpelling(text, spelling, slot.codePage());
    if (pieces.empty()) pieces.push_back(text);  // one syllable: the word is kept whole
    for (const std::string_view piece : pieces) {
      AddResultEntry(&result, std::string_view(""), piece, slot.codePage());
    }
  }
  list->count = result.count;
  CopyResultTexts(result, slot.codePage(), list);
  AppendSyllableHyphens(list);
  return kOk;
}

}  // namespace r2er::eng
