// cx_z2av4_KOR: the Korean lyric module. One static CG2PA_Kor behind the framework's
// exports.
#include "korean_phrase.h"
#include "r2er/module_instance.h"

namespace r2er::kor {
namespace {

CG2PA_Kor instance;

}  // namespace

// Not exported: the module's version text and reset entry.
const char* VersionText() { return "Version 1.6.2 Built 2010/09/01"; }
std::int32_t ResetSlot(std::int32_t handle) {
  return Guarded([&] { return instance.ResetSlot(handle); });
}

}  // namespace r2er::kor

r2er::ModuleInstance& r2er::ThisModule() { return r2er::kor::instance; }
