/*
 * SplitPhonemes cuts a pronunciation into views at blanks. SpreadPronunciation flags each phoneme
 * as vowel or not once, then moves a phoneme cursor and a piece index forward together.
 * Stress-stripped phonemes are appended to the current piece's list in *out until a hold, a
 * release or an ending phoneme moves on to the next piece.
 */
#include "pronunciation_spreader.h"

#include "english_phonemes.h"

namespace r2er::eng {
namespace {

constexpr std::string_view kHold = "-";
constexpr std::string_view kSplitMark = "/";

}  // namespace

std::vector<std::string_view> SplitPhonemes(std::string_view pronunciation) {
  std::vector<std::string_view> phonemes;
  std::size_t pos = 0;
  // Runs of blanks yield no empty phoneme, and phonemes past the cap are silently dropped rather
  // than failing.
  while (pos < pronunciation.size() && phonemes.size() < kMaxPronunciationPhonemes) {
    while (pos < pronunciation.size() && pronunciation[pos] == ' ') ++pos;
    std::size_t end = pos;
    while (end < pronunciation.size() && pronunciation[end] != ' ') ++end;
    if (end > pos) phonemes.push_back(pronunciation.substr(pos, end - pos));
    pos = end;
  }
  return phonemes;
}

bool SpreadPronunciation(const std::vector<std::string_view>& pieces,
                         std::string_view pronunciation, PiecePhonemes* out) {
  const std::vector<std::string_view> phonemes = SplitPhonemes(pronunciation);
  const std::size_t n = phonemes.size();
  std::vector<bool> vowel(n);
  for (std::size_t i = 0; i < n; ++i) vowel[i] = StartsWithVowelPhoneme(phonemes[i]);
  auto vowelLater = [&](std::size_t from) {
    for (std::size_t i = from; i < n; ++i) {
      if (vowel[i]) return true;
    }
    return false;
  };

  // Pieces the walk never reaches keep empty lists, which then fail the final check.
  out->assign(pieces.size(), {});
  std::size_t piece = 0;
  std::size_t vowels = 0;
  bool previousEnded = true;  // the phoneme before the cursor ended a piece
  std::size_t cursor = 0;
  while (cursor < n) {
    if (piece >= pieces.size()) return false;  // more vowels than notes
    std::vector<std::string_view>& result = (*out)[piece];
    // A hold piece takes no phoneme but counts as a vowel, so vowels and pieces still pair one to
    // one.
    if (pieces[piece] == kHold) {
      result.push_back(kHold);
      ++vowels;
      ++piece;
      continue;
    }
    if (pieces[piece] == kSplitMark) {
      result.push_back(kHold);
      for (; cursor < n; ++cursor) {
        result.push_back(StripStressSuffix(phonemes[cursor]));
        if (vowel[cursor]) ++vowels;
      }
      ++piece;
      break;
    }
    const std::size_t c = cursor++;
    result.push_back(StripStressSuffix(phonemes[c]));
    bool ends = false;
    if (vowel[c]) {
      ++vowels;
      const bool holdNext = piece + 1 < pieces.size() &&
                            (pieces[piece + 1] == kHold || pieces[piece + 1] == kSplitMark);
      // Example: "HH AH0 L OW1" on "hel-" "lo": AH0 is followed by L and then OW1, so it ends the
      // first piece, giving {HH AH} and {L OW}.
      ends = holdNext || (c + 1 < n && vowel[c + 1]) ||
             (c + 2 < n && !vowel[c + 1] && vowel[c + 2]);
    } else {
      // Example: "W IH1 N T ER0": IH1 sees two consonants ahead and does not end. N follows it,
      // comes before T and has ER0 still to come, so N ends the piece, giving {W IH N} and {T ER}.
      ends = c > 0 && vowel[c - 1] && !previousEnded && c + 1 < n && !vowel[c + 1] &&
             vowelLater(c + 2);
    }
    previousEnded = ends;
    if (ends) ++piece;
  }
  if (vowels != pieces.size()) return false;
  for (const auto& result : *out) {
    if (result.empty()) return false;
  }
  return true;
}

}  // namespace r2er::eng
