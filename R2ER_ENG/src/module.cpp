// cx_z2av4_ENG: the English lyric module. One static conversion instance with lyric and
// result queues of 1,024 entries, code page 932, behind the seven exports. The built-in
// dictionary is an indexed image inside the module's read-only data; the dictionary
// object is pointed at it once per process, when the instance is first claimed.
#include <mutex>

#include "builtin_dictionary.h"
#include "english_converter.h"
#include "english_syllabifier.h"
#include "pronunciation_dictionary.h"
#include "r2er/protocol.h"
#include "r2er/slot.h"
#include "r2er/syllable_decorators.h"

namespace r2er::eng {
namespace {

constexpr platform::wchar kDefaultLyric[] = u"Ooh";
constexpr platform::wchar kDefaultPhoneme[] = u"u:";
constexpr std::size_t kQueueEntries = 1024;

InternalLyric lyricStorage[kQueueEntries];
InternalResult resultStorage[kQueueEntries];
PronunciationDictionary dictionary;
std::once_flag dictionaryLoaded;
EnglishConverter converter(dictionary);
EnglishSyllabifier syllabifier(dictionary);
R2erSlot slot(SlotConfig{kCodePage932, lyricStorage, resultStorage, WaitPolicy::kConverterKeeps,
                         EndPolicy::kFlushConverter, PhonemeCopy::kPerSlot, kDefaultLyric,
                         kDefaultPhoneme},
              converter, syllabifier);

void LoadDictionaryOnce() {
  std::call_once(dictionaryLoaded,
                 [] { dictionary.AttachImage(BuiltInImage(), BuiltInImageBytes()); });
}

}  // namespace

// Not exported: the module's version text, reset entry and create without a user dictionary.
const char* VersionText() { return "Version 1.6.2 Built 2010/09/01"; }
std::int32_t ResetSlot(std::int32_t handle) {
  return Guarded([&] { return slot.ResetSlot(handle); });
}
std::int32_t CreateWithoutUserDictionary() {
  return Guarded([&] {
    LoadDictionaryOnce();
    return slot.Create(0, nullptr);
  });
}

}  // namespace r2er::eng

using r2er::Guarded;
using r2er::eng::slot;

R2ER_EXPORT std::int32_t r2erCreate(std::uint32_t flags, Osmira4::IUDMModule* udm) {
  return Guarded([&] {
    r2er::eng::LoadDictionaryOnce();
    return slot.Create(flags, udm);
  });
}

R2ER_EXPORT std::int32_t r2erDelete(std::int32_t handle) {
  return Guarded([&] { return slot.Delete(handle); });
}

R2ER_EXPORT std::int32_t r2erPut(std::int32_t handle, const R2erLyricRecord* record) {
  return Guarded([&] { return slot.Put(handle, record); });
}

R2ER_EXPORT std::int32_t r2erGet(std::int32_t handle, R2erPhonemeList* list) {
  return Guarded([&] {
    const std::int32_t answer = slot.Get(handle, list);
    if (answer == r2er::kOk) r2er::AppendPhonemeSeparators(list);
    return answer;
  });
}

R2ER_EXPORT std::int32_t r2erGetSyllable(std::int32_t handle, const R2erLyricRecord* record,
                                         R2erPhonemeList* list, std::int32_t lastPiece) {
  return Guarded([&] { return slot.GetSyllable(handle, record, list, lastPiece); });
}

R2ER_EXPORT const platform::wchar* r2erGetDefaultLyric() { return slot.DefaultLyric(); }

R2ER_EXPORT const platform::wchar* r2erGetDefaultPhoneme() { return slot.DefaultPhoneme(); }
