// The Spanish module's instance: pending lyrics, the word driver and the syllable split.
#include "spanish_module.h"

#include <algorithm>
#include <cstring>

#include "lyric_check.h"
#include "platform/codepage.h"
#include "r2er/phoneme_list.h"
#include "r2er/syllable_decorators.h"
#include "transcription.h"

namespace r2er::esp {
namespace {

// One unit of each phoneme slot is never copied into, so the zeroing in Get leaves it zero.
constexpr std::size_t kMaxPhonemeChars = kPhonemeUnits - 1;

bool IsHold(const std::string& lyric) { return lyric == "-"; }
bool IsRelease(const std::string& lyric) { return lyric == "/"; }
bool EndsWithHyphen(const std::string& lyric) { return !lyric.empty() && lyric.back() == '-'; }
bool IsVowelPhoneme(const std::string& p) {
  return p == "a" || p == "e" || p == "i" || p == "o" || p == "u";
}

// Consecutive blanks yield no empty piece.
std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t blank = std::min(text.find(' ', pos), text.size());
    if (blank > pos) pieces.push_back(text.substr(pos, blank - pos));
    pos = blank + 1;
  }
  return pieces;
}

// The transcription's syllables of every word, stress marks removed.
std::vector<std::string> TranscriptionSyllables(const Transcription& t) {
  std::vector<std::string> syllables;
  for (const std::string& word : SplitBracketedSyllables(t.text)) {
    for (std::string& s : SplitTranscriptionSyllables(word, true)) syllables.push_back(std::move(s));
  }
  return syllables;
}

}  // namespace

void SpanishLyricModule::Clear() {
  pending_.clear();
  pendingEndMarks_ = 0;
  results_.clear();
  nextResult_ = 0;
}

// Only one handle exists at a time. A second Create before Delete, or tables that failed to build,
// gets kFailed.
std::int32_t SpanishLyricModule::Create() {
  if (claimed_ || !converter_.ready) return kFailed;
  Clear();
  claimed_ = true;
  return kHandle;
}

// Frees the handle for the next Create and drops pending lyrics and unread results.
std::int32_t SpanishLyricModule::Delete(std::int32_t handle) {
  if (!Claimed(handle)) return kBadHandle;
  claimed_ = false;
  Clear();
  return kOk;
}

std::int32_t SpanishLyricModule::Put(std::int32_t handle, const R2erLyricRecord* record) {
  if (!Claimed(handle)) return kBadHandle;
  // A null record, or a lyric that converts to empty, is stored as an empty string, which
  // RunPhraseDriver treats as an end mark.
  std::string lyric = record ? platform::WideToWestern(LyricView(*record)) : std::string();
  if (lyric.empty()) ++pendingEndMarks_;
  pending_.push_back(std::move(lyric));
  return kOk;
}

std::int32_t SpanishLyricModule::Get(std::int32_t handle, R2erPhonemeList* list) {
  if (!Claimed(handle)) return kBadHandle;
  if (!list) return kFailed;
  // The driver runs on every call, so lyrics put since the last call are converted before a result
  // is handed out.
  RunPhraseDriver();
  if (nextResult_ >= results_.size()) {
    list->count = 0;
    return kNotReady;
  }
  const NoteResult& result = results_[nextResult_];
  std::memset(list, 0, sizeof(*list));
  // Phonemes past kSlotCount are dropped here; ConvertPendingWord refuses such words beforehand.
  const std::size_t count = std::min(result.phonemes.size(), kSlotCount);
  for (std::size_t i = 0; i < count; ++i) {
    const platform::wstring wide = platform::WesternToWide(result.phonemes[i]);
    std::copy_n(wide.data(), std::min(wide.size(), kMaxPhonemeChars), list->phonemes[i]);
  }
  list->count = static_cast<std::int32_t>(count);
  WriteTextSlot(list, 0, result.text);
  AppendPhonemeSeparators(list);
  // Once every result has been handed out the vector is emptied, so it does not grow across
  // phrases.
  if (++nextResult_ == results_.size()) {
    results_.clear();
    nextResult_ = 0;
  }
  return kOk;
}

std::int32_t SpanishLyricModule::GetSyllable(std::int32_t handle, const R2erLyricRecord* record,
                                             R2erPhonemeList* list) {
  if (!Claimed(handle)) return kBadHandle;
  if (!record || !list) return kFailed;
  // A manual split wins. Otherwise the lyric is syllabified, and kOk is returned even when
  // SyllabifyLyric refuses with count 0.
  if (SplitManualSyllables(*record, list)) return kOk;
  SyllabifyLyric(*record, list);
  return kOk;
}

void SpanishLyricModule::RunPhraseDriver() {
  // An end mark: the lyrics before it are a word cut off by the end of input. (Lyrics put
  // after an end mark without a get in between form the next phrase.)
  while (pendingEndMarks_ > 0) {
    // The first empty string is the oldest end mark. The n lyrics before it get default phonemes,
    // and the mark itself gets no result.
    const auto end = std::find(pending_.begin(), pending_.end(), std::string());
    const std::size_t n = static_cast<std::size_t>(end - pending_.begin());
    FillDefaultPhonemes(n);
    // Erases the n lyrics and the mark, so the next mark is again the first empty string.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n) + 1);
    --pendingEndMarks_;
  }
  // A last lyric ending in '-' (a hold "-" included) keeps the word pending until more lyrics
  // arrive.
  if (pending_.empty() || EndsWithHyphen(pending_.back())) return;  // the word goes on
  std::vector<NoteResult> word;
  if (ConvertPendingWord(&word)) {
    for (NoteResult& r : word) results_.push_back(std::move(r));
  } else {
    // A word that fails any check is sung on default phonemes, with one result per note.
    FillDefaultPhonemes(pending_.size());
  }
  pending_.clear();
}

// Each result carries the note's own text; a hold gets "-" and any other note gets "a".
void SpanishLyricModule::FillDefaultPhonemes(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    results_.push_back(NoteResult{platform::WesternToWide(pending_[i]),
                                  {IsHold(pending_[i]) ? "-" : "a"}});
  }
}

bool SpanishLyricModule::ConvertPendingWord(std::vector<NoteResult>* results) const {
  const std::vector<std::string>& notes = pending_;
  std::size_t textNotes = 0;
  std::string joined;
  for (const std::string& note : notes) {
    if (!IsHold(note) && !IsRelease(note)) ++textNotes;
    for (const char c : note) {
      // Example: notes "ca-" and "sa" join to "casa" with two text notes, one for each expected
      // syllable.
      if (c != '-' && c != '/') joined += c;
    }
  }
  std::string word;
  if (!CheckLyric(joined, &word)) return false;
  std::vector<std::string> syllables;
  try {
    syllables = TranscriptionSyllables(TranscribeLyric(converter_, word));
  } catch (const EngineError&) {
    return false;
  }
  // Each note that is neither a hold nor a release needs exactly one syllable.
  if (!CheckSyllableList(syllables) || syllables.size() != textNotes) return false;
  const std::string& last = notes.back();
  // A last note that starts with '/' and holds more text is refused.
  if (last.size() > 1 && last.front() == '/') return false;

  std::vector<std::string> carry;
  std::size_t nextSyllable = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::string& note = notes[i];
    NoteResult result{platform::WesternToWide(note), {}};
    if (IsHold(note)) {
      result.phonemes = {"-"};
    } else if (IsRelease(note)) {
      result.phonemes = {"-"};
      result.phonemes.insert(result.phonemes.end(), carry.begin(), carry.end());
      carry.clear();
    } else {
      if (nextSyllable >= syllables.size()) return false;
      const std::vector<std::string> phonemes = SplitAtBlanks(syllables[nextSyllable++]);
      // Carried phonemes that no release has sung yet open the next text note's syllable.
      result.phonemes = std::move(carry);
      carry.clear();
      // Example: syllable "s o l" on "sol-" followed by "/": this note keeps "s o" and the release
      // gets "- l".
      const bool held = EndsWithHyphen(note) && i + 1 < notes.size() &&
                        (IsHold(notes[i + 1]) || IsRelease(notes[i + 1]));
      std::size_t keep = phonemes.size();
      if (held) {
        const auto vowel = std::find_if(phonemes.begin(), phonemes.end(), IsVowelPhoneme);
        // A held syllable with no vowel phoneme cannot be split, so the whole word is refused.
        if (vowel == phonemes.end()) return false;
        keep = static_cast<std::size_t>(vowel - phonemes.begin()) + 1;
        carry.assign(phonemes.begin() + static_cast<std::ptrdiff_t>(keep), phonemes.end());
      }
      result.phonemes.insert(result.phonemes.end(), phonemes.begin(),
                             phonemes.begin() + static_cast<std::ptrdiff_t>(keep));
    }
    // Overlong lists or phonemes refuse the whole word rather than letting Get truncate the note.
    if (result.phonemes.size() > kSlotCount) return false;
    for (const std::string& p : result.phonemes) {
      if (p.size() > kMaxPhonemeChars) return false;
    }
    results->push_back(std::move(result));
  }
  return true;
}

void SpanishLyricModule::SyllabifyLyric(const R2erLyricRecord& record,
                                        R2erPhonemeList* list) const {
  // Slots already in the list are kept, and the pieces are written after them.
  const std::size_t first = ClampedCount(list->count);
  list->count = 0;  // refused until every check has passed
  std::string word;
  if (!CheckLyric(platform::WideToWestern(LyricView(record)), &word)) return;
  Transcription t;
  try {
    t = TranscribeLyric(converter_, word);
  } catch (const EngineError&) {
    return;
  }
  if (!CheckSyllableList(TranscriptionSyllables(t))) return;
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  for (;;) {
    // The written form is cut at each '-': "ca-sa" gives "ca" and "sa", and a text without '-'
    // gives one piece.
    const std::size_t mark = t.written.find('-', pos);
    pieces.push_back(t.written.substr(pos, mark == std::string::npos ? mark : mark - pos));
    if (mark == std::string::npos) break;
    pos = mark + 1;
  }
  // Every limit is checked before any slot is written, so a refusal writes nothing.
  if (first + pieces.size() > kSlotCount) return;
  for (const std::string& piece : pieces) {
    if (piece.size() >= kTextUnits) return;
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    WriteTextSlot(list, first + i, platform::WesternToWide(pieces[i]));
  }
  list->count = static_cast<std::int32_t>(first + pieces.size());
  AppendSyllableHyphens(list);
}

}  // namespace r2er::esp
