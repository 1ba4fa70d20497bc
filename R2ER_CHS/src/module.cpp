// cx_z2av4_CHS: the Mandarin lyric module. One static conversion instance with a lyric
// queue of 4 and a result queue of 8, code page 950, behind the framework's exports. A
// result's phoneme string is written whole from phoneme slot 0 on (it may run past that
// slot).
#include "mandarin_converter.h"
#include "mandarin_splitter.h"
#include "r2er/module_instance.h"
#include "r2er/slot.h"
#include "r2er/split_driver.h"

namespace r2er::chs {
namespace {

constexpr platform::wchar kDefaultLyric[] = u"a";
constexpr platform::wchar kDefaultPhoneme[] = u"a";

InternalLyric lyricStorage[4];
InternalResult resultStorage[8];
MandarinConverter converter;
MandarinSplitter splitter;
SplitDriver splitDriver(splitter);
R2erSlot slot(SlotConfig{kCodePage950, lyricStorage, resultStorage, WaitPolicy::kGiveBack,
                         EndPolicy::kAnswerEnd, PhonemeCopy::kRunOnFromSlot0, kDefaultLyric,
                         kDefaultPhoneme},
              converter, splitDriver);

}  // namespace

// Not exported: the module's version text and reset entry.
const char* VersionText() { return "Version 1.6.2 Built 2010/09/01"; }
std::int32_t ResetSlot(std::int32_t handle) {
  return Guarded([&] { return slot.ResetSlot(handle); });
}

}  // namespace r2er::chs

r2er::ModuleInstance& r2er::ThisModule() { return r2er::chs::slot; }
