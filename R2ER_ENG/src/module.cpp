// cx_z2av4_ENG: the English lyric module. One static conversion instance with lyric and
// result queues of 1,024 entries, code page 932, behind the framework's exports. The
// built-in dictionary is an indexed image inside the module's read-only data; the
// dictionary object is pointed at it once per process, when the instance is first claimed.
#include <mutex>

#include "builtin_dictionary.h"
#include "english_converter.h"
#include "english_syllabifier.h"
#include "pronunciation_dictionary.h"
#include "r2er/module_instance.h"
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

// The slot with the English module's two additions: the dictionary is attached before the
// first claim, and every phoneme of a result but the last ends in a blank.
class EnglishSlot final : public R2erSlot {
 public:
  using R2erSlot::R2erSlot;

  std::int32_t Create(std::uint32_t flags, Osmira4::IUDMModule* udm) override {
    std::call_once(dictionaryLoaded,
                   [] { dictionary.AttachImage(BuiltInImage(), BuiltInImageBytes()); });
    return R2erSlot::Create(flags, udm);
  }

  std::int32_t Get(std::int32_t handle, R2erPhonemeList* list) override {
    const std::int32_t answer = R2erSlot::Get(handle, list);
    if (answer == kOk) AppendPhonemeSeparators(list);
    return answer;
  }
};

EnglishSlot slot(SlotConfig{kCodePage932, lyricStorage, resultStorage,
                            WaitPolicy::kConverterKeeps, EndPolicy::kFlushConverter,
                            PhonemeCopy::kPerSlot, kDefaultLyric, kDefaultPhoneme},
                 converter, syllabifier);

}  // namespace

// Not exported: the module's version text, reset entry and create without a user dictionary.
const char* VersionText() { return "Version 1.6.2 Built 2010/09/01"; }
std::int32_t ResetSlot(std::int32_t handle) {
  return Guarded([&] { return slot.ResetSlot(handle); });
}
std::int32_t CreateWithoutUserDictionary() {
  return Guarded([&] { return slot.Create(0, nullptr); });
}

}  // namespace r2er::eng

r2er::ModuleInstance& r2er::ThisModule() { return r2er::eng::slot; }
