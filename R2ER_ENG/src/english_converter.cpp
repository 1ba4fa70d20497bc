/*
 * Gathers an English word over the notes it is sung on and queues one result per note on the
 * slot's result queue. Convert stores each note's piece in pieces_. A "-" or a hyphen-ended piece
 * makes it answer kWait, and a hyphen-ended piece also adds its text, without the "-", to word_.
 * Any other piece completes the word: CompleteWord looks the word up, spreads the pronunciation
 * over the pieces and pushes the results. A null lyric flushes the pending pieces as defaults.
 * pieces_, pieceCount_ and word_ carry the word from call to call, and ClearWord empties them
 * after each completed or flushed word.
 */
#include "english_converter.h"

#include <cstring>
#include <vector>

#include "english_phonemes.h"
#include "osmira/udm_module.h"
#include "pronunciation_spreader.h"
#include "r2er/char_tests.h"
#include "r2er/code_page.h"

namespace r2er::eng {
namespace {

constexpr std::string_view kHold = "-";
// A "/" piece gets a note of its own but adds nothing to the word text.
constexpr std::string_view kSplitMark = "/";
constexpr std::string_view kDefaultPhoneme = "u:";
// The user dictionary answers into this many units (terminator included).
constexpr std::int32_t kUserAnswerUnits = 128;

bool EndsWithHyphen(std::string_view text) { return !text.empty() && text.back() == '-'; }

// One note's result: the phonemes (each at most 7 bytes, else the default; at most 32) and
// the piece as the text of entry 0.
InternalResult NoteResult(const std::vector<std::string_view>& phonemes, std::string_view piece,
                          const CodePage& codePage) {
  InternalResult result{};
  for (std::size_t i = 0; i < phonemes.size(); ++i) {
    // A phoneme that would not fit a field together with its terminator is replaced by the default
    // phoneme rather than cut.
    const std::string_view phoneme =
        phonemes[i].size() < kInternalPhonemeBytes ? phonemes[i] : kDefaultPhoneme;
    // Only entry 0 carries the piece's text. When the result is full (AddResultEntry answers
    // false), the remaining phonemes are dropped.
    if (!AddResultEntry(&result, phoneme, i == 0 ? piece : std::string_view(""), codePage)) break;
  }
  return result;
}

}  // namespace

std::string UpperCaseCodePage(std::string_view text, const CodePage& codePage) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size();) {
    // Only one-byte characters are upper-cased, so a trail byte of a two-byte character is never
    // touched. A zero answer still advances one byte, so the loop always ends.
    const std::size_t bytes = CharacterBytes(std::string_view(out).substr(i), codePage);
    if (bytes == 1) out[i] = platform::ToUpperAscii(out[i]);
    i += bytes == 0 ? 1 : bytes;
  }
  return out;
}

std::string AskUserDictionary(Osmira4::IUDMModule* udm, std::string_view word,
                              std::size_t maxWordUnits, const CodePage& codePage,
                              bool pronunciation) {
  // An empty answer sends callers to the built-in dictionary.
  if (udm == nullptr || word.empty()) return std::string();
  platform::wchar wide[kUserAnswerUnits] = {};
  // The input holds at most maxWordUnits characters plus the terminator, capped at the buffer. For
  // example, 127 gives 128 units.
  CodePageToWideBounded(codePage, word, wide, std::min<std::size_t>(maxWordUnits + 1, kUserAnswerUnits));
  platform::wchar answer[kUserAnswerUnits] = {};
  const std::int32_t length =
      pronunciation ? udm->ConvertWordToPronunciation(wide, answer, kUserAnswerUnits)
                    : udm->ConvertWordToSyllabicatedWord(wide, answer, kUserAnswerUnits);
  if (length <= 0) return std::string();
  // The length is taken as the smaller of the reported length and the terminated length found in
  // the buffer, so a reported length larger than what was written is not used.
  const std::size_t units =
      std::min<std::size_t>(platform::WcsNLen(answer, kUserAnswerUnits - 1),
                            static_cast<std::size_t>(length));
  char bytes[kUserAnswerUnits] = {};
  const std::size_t n =
      WideToCodePageBounded(codePage, platform::wstring_view(answer, units), bytes, sizeof(bytes));
  return std::string(bytes, n);
}

void EnglishConverter::Reset() { ClearWord(); }

void EnglishConverter::ClearWord() {
  pieceCount_ = 0;
  word_.clear();
}

void EnglishConverter::StorePiece(std::string_view piece) {
  // Pieces past kMaxPieces are dropped without notice.
  if (pieceCount_ >= kMaxPieces) return;
  char* field = pieces_[pieceCount_++];
  const std::size_t n = std::min(piece.size(), kMaxInternalLyricBytes);
  std::memcpy(field, piece.data(), n);
  // The tail is zero-filled, so FieldText finds the piece's end.
  std::memset(field + n, 0, kInternalLyricBytes - n);
}

void EnglishConverter::AppendToWord(std::string_view text) {
  // A text that would push the word past kMaxWordBytes is dropped whole, not cut.
  if (word_.size() + text.size() <= kMaxWordBytes) word_.append(text);
}

std::string EnglishConverter::LookUp(R2erSlot& slot) const {
  // The word is upper-cased once, and both dictionaries are asked with that form.
  const std::string upper = UpperCaseCodePage(word_, slot.codePage());
  std::string found = AskUserDictionary(slot.udm(), upper, kMaxWordBytes, slot.codePage(), true);
  if (found.empty()) found = std::string(dictionary_.Pronunciation(upper));
  return found;
}

void EnglishConverter::PushDefaultForEachPiece(R2erSlot& slot, bool holdsSingDash) {
  for (std::size_t i = 0; i < pieceCount_; ++i) {
    const std::string_view piece = FieldText(pieces_[i], kInternalLyricBytes);
    // Only the flush path (holdsSingDash true) keeps "-" on held notes; a word that failed its
    // look-up sings the default on every note.
    const std::string_view phoneme = holdsSingDash && piece == kHold ? kHold : kDefaultPhoneme;
    const InternalResult result = NoteResult({phoneme}, piece, slot.codePage());
    slot.results().Push(&result);
  }
}

ConvertStatus EnglishConverter::Flush(R2erSlot& slot) {
  PushDefaultForEachPiece(slot, true);
  ClearWord();
  return ConvertStatus::kQueued;
}

bool EnglishConverter::SpreadOverPieces(const R2erSlot& slot,
                                        const std::vector<std::string_view>& pieces,
                                        std::string_view pronunciation, PiecePhonemes* out) {
  // Several pieces, or a user dictionary object, go through the one-vowel-per-note spreader.
  if (!WholeWordOnOneNote(slot, pieces)) return SpreadPronunciation(pieces, pronunciation, out);
  // Without the user's dictionary a word on one note sings all its phonemes there.
  out->assign(1, {});
  for (const std::string_view phoneme : SplitPhonemes(pronunciation)) {
    (*out)[0].push_back(StripStressSuffix(phoneme));
  }
  // A pronunciation with no phonemes counts as a failure, so the caller sings the default.
  return !(*out)[0].empty();
}

ConvertStatus EnglishConverter::CompleteWord(R2erSlot& slot, std::string_view last, bool forced) {
  StorePiece(last);
  if (last != kSplitMark) AppendToWord(last);
  // A forced end whose text would have continued the word skips the look-up, so every note gets
  // the default.
  const std::string pronunciation = forced ? std::string() : LookUp(slot);
  std::vector<std::string_view> pieces;
  for (std::size_t i = 0; i < pieceCount_; ++i) {
    pieces.push_back(FieldText(pieces_[i], kInternalLyricBytes));
  }
  PiecePhonemes spread;
  if (pronunciation.empty() || !SpreadOverPieces(slot, pieces, pronunciation, &spread)) {
    PushDefaultForEachPiece(slot, false);
  } else {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      // A word sung whole on its one note (no user dictionary object) carries no text.
      const std::string_view text = WholeWordOnOneNote(slot, pieces) ? std::string_view{} : pieces[i];
      const InternalResult result = NoteResult(spread[i], text, slot.codePage());
      slot.results().Push(&result);
    }
  }
  ClearWord();
  return ConvertStatus::kQueued;
}

ConvertStatus EnglishConverter::Convert(R2erSlot& slot, const InternalLyric* lyric,
                                        InternalResult* /*result*/) {
  if (lyric == nullptr) return Flush(slot);
  const std::string_view text = FieldText(lyric->lyric, kInternalLyricBytes);
  // The 64th note of a word ends it, whatever it says.
  const bool forced = pieceCount_ + 1 >= kMaxPieces;
  if (!forced && text == kHold) {
    StorePiece(text);
    return ConvertStatus::kWait;
  }
  if (!forced && EndsWithHyphen(text)) {
    StorePiece(text);
    AppendToWord(text.substr(0, text.size() - 1));
    return ConvertStatus::kWait;
  }
  // The word's results must all fit the result queue; otherwise the lyric waits at the
  // front of the lyric queue until the queued results have been read.
  if (slot.results().room() < pieceCount_ + 1) {
    // The stored pieces and word_ stay as they are, so when this lyric is popped again the word
    // resumes where it stopped.
    slot.lyrics().Unpop();
    return ConvertStatus::kWait;
  }
  return CompleteWord(slot, text, forced && (text == kHold || EndsWithHyphen(text)));
}

}  // namespace r2er::eng
