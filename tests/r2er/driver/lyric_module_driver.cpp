// Replays the API library's calling orders against a lyric module.
#include "lyric_module_driver.h"

#include <algorithm>
#include <cstring>

#include "platform/module.h"

namespace r2er::testing {
namespace {

// Words are cut into 30-unit pieces before r2erGetSyllable, so each piece fits in a record after
// MakeRecord's cut.
constexpr std::size_t kPieceUnits = 30;
// Bounds the gets after one put, so a module that keeps answering kOk is reported instead of
// hanging the test.
constexpr int kMaxGetsPerPut = 1000;  // a module that answers 0 for ever is broken

template <typename Fn>
bool Bind(void* handle, const char* name, Fn* out, std::string* error) {
  *out = reinterpret_cast<Fn>(platform::FindSymbol(handle, name));
  if (!*out && error->empty()) *error = std::string("missing export ") + name;
  return *out != nullptr;
}

// Slots can be filled completely with no terminator, so WcsNLen keeps the read within `units`.
std::u16string SlotString(const platform::wchar* slot, std::size_t units) {
  return std::u16string(slot, platform::WcsNLen(slot, units));
}

void TrimRight(std::u16string* text) {
  while (!text->empty() && text->back() == u' ') text->pop_back();
}

std::string Describe(const char* call, std::int32_t answer) {
  return std::string(call) + " answered " + std::to_string(answer);
}

// Gets while the module answers 0; records anything outside 0, 1, 2.
std::vector<NoteResult> GetWhileReady(LyricModule& module, std::vector<std::string>* violations) {
  std::vector<NoteResult> results;
  for (int i = 0; i < kMaxGetsPerPut; ++i) {
    R2erPhonemeList list;
    // The list is cleared before each get, so any field the module leaves unwritten reads as zero.
    std::memset(&list, 0, sizeof(list));
    const std::int32_t answer = module.get(kHandle, &list);
    if (answer != kOk) {
      // kNotReady and kEndOfInput end the loop quietly; any other non-zero answer ends it too, but
      // is also recorded as a breach.
      if (answer != kNotReady && answer != kEndOfInput) violations->push_back(Describe("r2erGet", answer));
      return results;
    }
    // An out-of-range count is recorded, but the result is still read, because ReadNoteResult
    // clamps the count.
    if (list.count < 0 || list.count > static_cast<std::int32_t>(kSlotCount)) {
      violations->push_back("r2erGet count " + std::to_string(list.count));
    }
    results.push_back(ReadNoteResult(list));
  }
  violations->push_back("r2erGet never stopped answering 0");
  return results;
}

}  // namespace

std::unique_ptr<LyricModule> LyricModule::Load(const std::string& path, std::string* error) {
  // error is cleared first so that Bind's write-if-empty rule keeps the first missing export; a
  // load failure leaves the loader's own message there.
  error->clear();
  std::unique_ptr<LyricModule> module(new LyricModule());
  module->path_ = path;
  module->handle_ = platform::LoadModule(path, error);
  if (!module->handle_) return nullptr;
  void* h = module->handle_;
  // Each Bind runs before `&& ok` is checked, so every export is tried even after a failure.
  // Returning null destroys module, and its destructor unloads the handle.
  bool ok = Bind(h, "r2erCreate", &module->create, error);
  ok = Bind(h, "r2erDelete", &module->destroy, error) && ok;
  ok = Bind(h, "r2erPut", &module->put, error) && ok;
  ok = Bind(h, "r2erGet", &module->get, error) && ok;
  ok = Bind(h, "r2erGetSyllable", &module->getSyllable, error) && ok;
  ok = Bind(h, "r2erGetDefaultLyric", &module->defaultLyric, error) && ok;
  ok = Bind(h, "r2erGetDefaultPhoneme", &module->defaultPhoneme, error) && ok;
  return ok ? std::move(module) : nullptr;
}

LyricModule::~LyricModule() { platform::FreeModule(handle_); }

std::string LyricModule::name() const {
  // When there is no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
  // kept. For example, "/lib/x.so" becomes "x".
  std::string base = path_.substr(path_.find_last_of('/') + 1);
  // The size > 3 test keeps a bare ".so" unchanged.
  if (base.size() > 3 && base.compare(base.size() - 3, 3, ".so") == 0) base.resize(base.size() - 3);
  return base;
}

R2erLyricRecord MakeRecord(std::u16string_view lyric) {
  R2erLyricRecord record;
  std::memset(&record, 0, sizeof(record));
  // Longer lyrics are cut to kMaxLyricUnits. The record was zeroed first, so the units after the
  // copy stay zero.
  const std::size_t n = std::min(lyric.size(), kMaxLyricUnits);
  std::copy_n(lyric.data(), n, record.lyric);
  return record;
}

NoteResult ReadNoteResult(const R2erPhonemeList& list) {
  NoteResult result;
  // Clamping to 0..kSlotCount keeps a bad module count from reading past the phonemes array.
  result.count = std::clamp<std::int32_t>(list.count, 0, kSlotCount);
  const platform::wchar* area = &list.phonemes[0][0];
  for (std::int32_t i = 0; i < result.count; ++i) {
    // A one-entry result may run on from slot 0 into the following slots.
    const std::u16string symbol = result.count == 1
                                      ? SlotString(area, kSlotCount * kPhonemeUnits)
                                      : SlotString(list.phonemes[i], kPhonemeUnits);
    // Trailing blanks of the text so far are trimmed before the separator, so "a  " followed by
    // "b" joins as "a b".
    if (i > 0) {
      TrimRight(&result.phonemes);
      result.phonemes.push_back(u' ');
    }
    result.phonemes += symbol;
  }
  // Only text slot 0 is read, whatever the count.
  result.text = SlotString(list.texts[0], kTextUnits);
  return result;
}

std::vector<std::u16string> ReadSyllableTexts(const R2erPhonemeList& list) {
  std::vector<std::u16string> texts;
  // Reading stops at the first slot whose first unit is zero, or after all kSlotCount slots.
  for (std::size_t i = 0; i < kSlotCount && list.texts[i][0] != 0; ++i) {
    texts.push_back(SlotString(list.texts[i], kTextUnits));
  }
  return texts;
}

std::vector<std::u16string> SplitWords(std::u16string_view text) {
  std::vector<std::u16string> words;
  std::u16string word;
  for (const char16_t c : text) {
    // Runs of separators produce no empty words, because a word is pushed only when it is
    // non-empty.
    if (c == u' ' || c == u'\u3000' || c == u'\t' || c == u'\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::vector<std::u16string> CutPieces(std::u16string_view word) {
  std::vector<std::u16string> pieces;
  // With do-while, even an empty input gives one piece. A 65-unit word gives pieces of 30, 30 and
  // 5 units.
  do {
    pieces.emplace_back(word.substr(0, kPieceUnits));
    word.remove_prefix(std::min(word.size(), kPieceUnits));
  } while (!word.empty());
  return pieces;
}

SyllableRun ConvertToSyllables(LyricModule& module, std::u16string_view text) {
  SyllableRun run;
  const std::int32_t handle = module.create(0, nullptr);
  // Any handle other than kHandle counts as a failed create; no calls follow, and nothing is
  // deleted.
  if (handle != kHandle) {
    run.violations.push_back(Describe("r2erCreate", handle));
    return run;
  }
  for (const std::u16string& word : SplitWords(text)) {
    const std::vector<std::u16string> pieces = CutPieces(word);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const R2erLyricRecord record = MakeRecord(pieces[i]);
      R2erPhonemeList list;
      std::memset(&list, 0, sizeof(list));
      // lastPiece is 1 only on the final piece of each word; every earlier piece of that word gets
      // 0.
      const std::int32_t lastPiece = i + 1 == pieces.size() ? 1 : 0;
      const std::int32_t answer = module.getSyllable(handle, &record, &list, lastPiece);
      // After a negative answer, the list is not read, and the next piece is still sent.
      if (answer < 0) {
        run.violations.push_back(Describe("r2erGetSyllable", answer));
        continue;
      }
      for (std::u16string& s : ReadSyllableTexts(list)) run.syllables.push_back(std::move(s));
    }
  }
  // The instance is deleted before returning, so ConvertNotes can claim the module's one instance
  // afterwards.
  if (const std::int32_t answer = module.destroy(handle); answer != kOk) {
    run.violations.push_back(Describe("r2erDelete", answer));
  }
  return run;
}

// Results from each Put and from End are appended in delivery order. Violations are copied only
// after End, so they include the delete.
PhonemeRun ConvertNotes(LyricModule& module, const std::vector<std::u16string>& notes) {
  PhonemeRun run;
  run.syllables = notes;
  StreamingConversion stream(module);
  for (const std::u16string& note : notes) {
    for (NoteResult& r : stream.Put(note)) run.results.push_back(std::move(r));
  }
  for (NoteResult& r : stream.End()) run.results.push_back(std::move(r));
  run.violations = stream.violations();
  return run;
}

PhonemeRun ConvertToPhonemes(LyricModule& module, std::u16string_view text) {
  SyllableRun syllables = ConvertToSyllables(module, text);
  PhonemeRun run = ConvertNotes(module, syllables.syllables);
  // Breaches from the syllable step go first, so the list stays in call order.
  run.violations.insert(run.violations.begin(), syllables.violations.begin(),
                        syllables.violations.end());
  return run;
}

StreamingConversion::StreamingConversion(LyricModule& module) : module_(module) {
  // open_ is set only when create returns kHandle. While it is false, Put and End return nothing
  // and the destructor does not delete.
  const std::int32_t handle = module_.create(0, nullptr);
  open_ = handle == kHandle;
  if (!open_) violations_.push_back(Describe("r2erCreate", handle));
}

StreamingConversion::~StreamingConversion() {
  // End clears open_, so the instance is deleted exactly once, whichever path runs.
  if (open_) module_.destroy(kHandle);
}

std::vector<NoteResult> StreamingConversion::Drain() { return GetWhileReady(module_, &violations_); }

std::vector<NoteResult> StreamingConversion::Put(std::u16string_view lyric) {
  if (!open_) return {};
  // An empty lyric reaches the module as the end of input, as through the API's wrapper.
  const R2erLyricRecord record = MakeRecord(lyric);
  // MakeRecord runs even for an empty lyric, but only a non-empty lyric passes its record.
  const std::int32_t answer = module_.put(kHandle, lyric.empty() ? nullptr : &record);
  if (answer != kOk) violations_.push_back(Describe("r2erPut", answer));
  return Drain();
}

std::vector<NoteResult> StreamingConversion::End() {
  if (!open_) return {};
  // End must come after the last Put. It sends the end-of-input null, drains what is left, then
  // deletes and closes.
  const std::int32_t answer = module_.put(kHandle, nullptr);
  if (answer != kOk) violations_.push_back(Describe("r2erPut(null)", answer));
  std::vector<NoteResult> results = Drain();
  if (const std::int32_t deleted = module_.destroy(kHandle); deleted != kOk) {
    violations_.push_back(Describe("r2erDelete", deleted));
  }
  open_ = false;
  return results;
}

}  // namespace r2er::testing
