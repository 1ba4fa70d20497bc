/*
 * Implements the lyric converter over one module wrapper in three modes: syllable splitting, batch
 * phoneme conversion, and streaming conversion with callbacks. Each public entry clears the stored
 * error and compares the module generation with ApiState. It then runs its private worker through
 * RunGuarded, so an exception becomes a stored error and a failure value. handle_ is the one
 * instance this converter opens. The batch modes open and close it within a call; streaming keeps
 * it open from BeginConversion to EndConversion. Objects handed out live in pool_ until Release.
 */
#include "g2pa_converter_impl.h"

#include <cstring>
#include <new>
#include <tuple>

#include "api_state.h"
#include "lyric_text.h"
#include "shared/string_list_impl.h"

namespace Osmira4 {
namespace {

// Puts an object the converter hands out into its pool; on failure the object is released
// and the exception passed on.
template <typename T>
T* KeepInPool(COwnedObjectPool& pool, T* object) {
  // Adding can throw; releasing the object first means it is not left without an owner when the
  // exception goes on to the caller.
  try {
    pool.Add(object);
  } catch (...) {
    object->Release();
    throw;
  }
  return object;
}

// Runs one operation of the converter; an exception becomes the stored error (out of memory,
// or cannot initialise for anything else) and the answer `failed`.
template <typename Result, typename Operation>
Result RunGuarded(LastError& error, Result failed, Operation operation) {
  // bad_alloc must be caught before the catch-all, or out of memory would be stored as
  // cannot-initialise.
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    error.Set(kResultOutOfMemory);
  } catch (...) {
    error.Set(kResultCannotInitialize);
  }
  return failed;
}

// The module writes into this list; starting from zero makes any slot it leaves alone read as
// empty text with a count of zero.
R2erPhonemeList ZeroedList() {
  R2erPhonemeList list;
  std::memset(&list, 0, sizeof list);
  return list;
}

}  // namespace

CG2PAConverter::CG2PAConverter(IG2PAModule* module, IMutableUDMModule* udm,
                               std::uint64_t moduleGeneration)
    : module_(module), udm_(udm), moduleGeneration_(moduleGeneration) {}

bool CG2PAConverter::ModuleUnloaded() {
  // A different generation means Terminate ran after construction; the check reads only ApiState
  // and never touches the stale wrappers.
  if (TheApiState().ModuleGeneration() == moduleGeneration_) return false;
  // The module, its wrapper and any instance it held are gone with Terminate.
  handle_ = kNoInstance;
  pending_.clear();
  lastError_.Set(kResultR2erModuleNotInstalled);
  return true;
}

CG2PAConverter::~CG2PAConverter() = default;

void CG2PAConverter::Release() {
  // A streaming instance left open would keep the module's single instance taken; after
  // Terminate the module is gone and there is nothing to close.
  if (!ModuleUnloaded() && IsOpen()) module_->Delete(handle_);
  pool_.ReleaseAll();
  pending_.clear();
  // The converter ends only here, which is why its destructor is private; no member may be used
  // after this line.
  delete this;
}

bool CG2PAConverter::OpenInstance() {
  // A refused create leaves a negative handle in handle_, which IsOpen already reads as no
  // instance.
  handle_ = module_->Create(udm_);
  if (handle_ < 0) {
    lastError_.Set(kResultCannotCreateR2erInstance);
    return false;
  }
  return true;
}

void CG2PAConverter::CloseInstance() {
  // When Delete fails the handle is kept, so IsOpen stays true and later opens are refused as
  // duplicated.
  if (module_->Delete(handle_) == r2er::kOk) handle_ = kNoInstance;
}

// ---- syllables ---------------------------------------------------------------------------

IStringList* CG2PAConverter::ConvertToSyllables(const platform::wchar* lyrics) {
  lastError_.Clear();
  if (ModuleUnloaded()) return nullptr;
  return RunGuarded<IStringList*>(lastError_, nullptr, [&] { return SyllablesOf(lyrics); });
}

IStringList* CG2PAConverter::SyllablesOf(const platform::wchar* lyrics) {
  if (!lyrics) {
    lastError_.Set(kResultInvalidParameters);
    return nullptr;
  }
  // An open stream holds the instance, so splitting is refused rather than opening a second one.
  if (IsOpen()) {
    lastError_.Set(kResultR2erInstanceDuplicated);
    return nullptr;
  }
  // Text made only of separators gives no words and the no-lyrics error, before any instance is
  // opened.
  const std::vector<platform::wstring> words = SplitLyricWords(lyrics);
  if (words.empty()) {
    lastError_.Set(kResultNoLyrics);
    return nullptr;
  }
  if (!OpenInstance()) return nullptr;
  CStringList* syllables = nullptr;
  try {
    syllables = KeepInPool(pool_, new CStringList());
    for (const platform::wstring& word : words) {
      // Example: a 70-unit word goes to the module as pieces of 30, 30 and 10 units; lastPiece is
      // 1 only for the 10-unit piece.
      auto [piece, rest] = CutLyricPiece(word);
      for (;;) {
        const bool lastPiece = rest.empty();
        const R2erLyricRecord record = MakeLyricRecord(piece);
        R2erPhonemeList list = ZeroedList();
        // A piece the module refuses adds no syllable.
        if (module_->GetSyllable(handle_, &record, &list, lastPiece ? 1 : 0) >= 0) {
          for (const platform::wstring& text : SyllableTextsOf(list)) syllables->Add(text.c_str());
        }
        if (lastPiece) break;
        std::tie(piece, rest) = CutLyricPiece(rest);
      }
    }
  } catch (...) {
    // Closing before the exception leaves means the next call is not refused as duplicated.
    CloseInstance();
    throw;
  }
  CloseInstance();
  // An empty list stays in the pool and is freed with the converter, though null is returned.
  if (syllables->GetCount() == 0) {
    lastError_.Set(kResultNoSyllables);
    return nullptr;
  }
  return syllables;
}

// ---- batch phonemes ------------------------------------------------------------------------

IPhonemeList* CG2PAConverter::ConvertToPhonemes(const platform::wchar* lyrics) {
  lastError_.Clear();
  if (ModuleUnloaded()) return nullptr;
  return RunGuarded<IPhonemeList*>(lastError_, nullptr, [&] { return PhonemesOf(lyrics); });
}

IPhonemeList* CG2PAConverter::PhonemesOf(const platform::wchar* lyrics) {
  IStringList* syllables = ConvertToSyllables(lyrics);
  if (!syllables) return nullptr;
  // ConvertToSyllables closed its own instance. If the module refused that close, handle_ is still
  // set and the batch stops here.
  if (IsOpen()) {
    lastError_.Set(kResultR2erInstanceDuplicated);
    return nullptr;
  }
  if (!OpenInstance()) return nullptr;
  const std::uint32_t syllableCount = syllables->GetCount();
  CPhonemeList* phonemes = nullptr;
  try {
    phonemes = KeepInPool(pool_, new CPhonemeList());
    // The loop runs syllableCount + 1 times: the extra step sends the end of input so the module
    // gives up results it still holds. After every Put all ready results are drained.
    for (std::uint32_t i = 0; i <= syllableCount; ++i) {
      std::int32_t answer;
      if (i < syllableCount) {
        const R2erLyricRecord record = MakeLyricRecord(platform::View(syllables->GetString(i)));
        answer = module_->Put(handle_, &record);
      } else {
        answer = module_->Put(handle_, nullptr);  // end of input
      }
      if (answer != r2er::kOk) {
        // A failed batch leaves no instance open behind it.
        CloseInstance();
        lastError_.Set(kResultCannotPutSyllables);
        return nullptr;
      }
      R2erPhonemeList list = ZeroedList();
      // Re-zeroing before each Get keeps one result's slots from showing through in the next.
      while (module_->Get(handle_, &list) == r2er::kOk) {
        phonemes->Append(new CPhoneme(PhonemeStringOf(list), platform::wstring()));
        list = ZeroedList();
      }
    }
  } catch (...) {
    CloseInstance();
    throw;
  }
  CloseInstance();
  if (phonemes->GetCount() == 0) {
    lastError_.Set(kResultNoPhonemes);
    return nullptr;
  }
  // Results pair with syllables by position; the one after the last syllable has no lyric.
  for (std::uint32_t i = 0; i <= syllableCount && i < phonemes->GetCount(); ++i) {
    CPhoneme* phoneme = phonemes->At(i);
    // Example: 3 syllables and 4 results give lyrics s0, s1, s2 and an empty one. With only 2
    // results, s2 gets no phoneme. Results past index syllableCount are neither given a lyric nor
    // marked converted.
    phoneme->SetLyric(i < syllableCount ? platform::wstring(platform::View(syllables->GetString(i)))
                                        : platform::wstring());
    phoneme->MarkConverted();
  }
  return phonemes;
}

// ---- streaming -------------------------------------------------------------------------------

std::int32_t CG2PAConverter::BeginConversion() {
  lastError_.Clear();
  // Failure is 0 and success 1; the stored code tells which check failed.
  if (ModuleUnloaded()) return 0;
  if (IsOpen()) {
    lastError_.Set(kResultR2erInstanceDuplicated);
    return 0;
  }
  if (!OpenInstance()) return 0;
  // Each stream starts with no waiting phonemes, so its first result goes to its first lyric.
  pending_.clear();
  return 1;
}

IPhoneme* CG2PAConverter::PutLyric(const platform::wchar* lyric, PhonemeCallback callback,
                                   std::uint64_t userValue1, std::uint64_t userValue2) {
  lastError_.Clear();
  if (ModuleUnloaded()) return nullptr;
  return RunGuarded<IPhoneme*>(lastError_, nullptr,
                               [&] { return Put(lyric, callback, userValue1, userValue2); });
}

IPhoneme* CG2PAConverter::Put(const platform::wchar* lyric, PhonemeCallback callback,
                              std::uint64_t userValue1, std::uint64_t userValue2) {
  if (!lyric) {
    lastError_.Set(kResultInvalidParameters);
    return nullptr;
  }
  // PutLyric never opens an instance itself; BeginConversion must have succeeded first.
  if (!IsOpen()) {
    lastError_.Set(kResultR2erInstanceMissing);
    return nullptr;
  }
  const std::vector<platform::wstring> words = SplitLyricWords(lyric);
  if (words.empty()) {
    lastError_.Set(kResultNoSyllables);
    return nullptr;
  }
  // Only the first word is sent and any further words are ignored; the phoneme carries the lyric
  // and has no phoneme text until a result reaches it.
  const platform::wstring& word = words.front();
  CPhoneme* phoneme = KeepInPool(pool_, new CPhoneme(platform::wstring(), word));
  // The entry is queued before the module sees the lyric, so a failing push_back leaves the module
  // and the queue in step.
  pending_.push_back(PendingPhoneme{phoneme, callback, userValue1, userValue2});
  const R2erLyricRecord record = MakeLyricRecord(word);
  if (module_->Put(handle_, &record) != r2er::kOk) {
    // The module never saw this lyric: it must not take the next result.
    pending_.pop_back();
    lastError_.Set(kResultCannotPutSyllables);
    return nullptr;
  }
  DeliverResults();
  // The phoneme is returned whether or not its result has come; a result arriving on a later
  // PutLyric or EndConversion fills it then.
  return phoneme;
}

void CG2PAConverter::DeliverResults() {
  R2erPhonemeList list = ZeroedList();
  while (module_->Get(handle_, &list) == r2er::kOk) {
    platform::wstring phonemes = PhonemeStringOf(list);
    list = ZeroedList();
    if (pending_.empty()) continue;  // a result nobody waits for is dropped
    const PendingPhoneme entry = pending_.front();
    pending_.pop_front();
    entry.phoneme->SetPhonemes(std::move(phonemes));
    // Callbacks run inside PutLyric or EndConversion, once per result, in the order the lyrics
    // were put.
    if (entry.callback) entry.callback(entry.phoneme, entry.userValue1, entry.userValue2);
  }
}

std::int32_t CG2PAConverter::EndConversion() {
  lastError_.Clear();
  if (ModuleUnloaded()) return 0;
  return RunGuarded<std::int32_t>(lastError_, 0, [&] { return End(); });
}

std::int32_t CG2PAConverter::End() {
  if (!IsOpen()) {
    lastError_.Set(kResultR2erInstanceMissing);
    return 0;
  }
  // The null record ends input so results still held back come out in the DeliverResults below; a
  // refused end leaves the instance open and the queue intact.
  if (module_->Put(handle_, nullptr) != r2er::kOk) {
    lastError_.Set(kResultCannotPutSyllables);
    return 0;
  }
  DeliverResults();
  pending_.clear();  // phonemes still waiting stay unconverted
  CloseInstance();
  return 1;
}

// ---- forwards and errors -----------------------------------------------------------------------

const platform::wchar* CG2PAConverter::GetDefaultLyric() {
  lastError_.Clear();
  if (ModuleUnloaded()) return nullptr;
  // The pointer comes straight from the module and is not copied.
  return module_->GetDefaultLyric();
}

const platform::wchar* CG2PAConverter::GetDefaultPhoneme() {
  lastError_.Clear();
  if (ModuleUnloaded()) return nullptr;
  return module_->GetDefaultPhoneme();
}

std::int32_t CG2PAConverter::GetLanguageID() {
  lastError_.Clear();
  // -1 is answered instead of asking the unloaded wrapper.
  if (ModuleUnloaded()) return -1;
  return module_->GetLanguageID();
}

// Neither getter clears the error, so both report what the last other method stored.
std::uint32_t CG2PAConverter::GetLastErrorCode() { return lastError_.Code(); }

const platform::wchar* CG2PAConverter::GetLastErrorMessage() { return lastError_.Message(); }

}  // namespace Osmira4
