// cx_z2av4_JPN: the Japanese lyric module. One static conversion instance with a lyric
// queue of 4 and a result queue of 8, code page 932, behind the framework's exports.
#include "japanese_converter.h"
#include "japanese_splitter.h"
#include "r2er/module_instance.h"
#include "r2er/slot.h"
#include "r2er/split_driver.h"

namespace r2er::jpn {
namespace {

constexpr platform::wchar kDefaultLyric[] = u"a";
constexpr platform::wchar kDefaultPhoneme[] = u"a";

InternalLyric lyricStorage[4];
InternalResult resultStorage[8];
JapaneseConverter converter;
JapaneseSplitter splitter;
SplitDriver splitDriver(splitter);
R2erSlot slot(SlotConfig{kCodePage932, lyricStorage, resultStorage, WaitPolicy::kGiveBack,
                         EndPolicy::kAnswerEnd, PhonemeCopy::kPerSlot, kDefaultLyric,
                         kDefaultPhoneme},
              converter, splitDriver);

}  // namespace

// Not exported: the module's version text and reset entry.
const char* VersionText() { return "Version 1.6.2 Built 2010/09/01"; }
std::int32_t ResetSlot(std::int32_t handle) {
  return Guarded([&] { return slot.ResetSlot(handle); });
}

}  // namespace r2er::jpn

r2er::ModuleInstance& r2er::ThisModule() { return r2er::jpn::slot; }
