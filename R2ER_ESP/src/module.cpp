// cx_z2av4_ESP: the Spanish lyric module. One static instance behind the seven exports;
// the rule lists and symbol maps are built once when the library is loaded.
#include "r2er/protocol.h"
#include "r2er/slot.h"
#include "spanish_converter.h"
#include "spanish_module.h"

namespace r2er::esp {
namespace {

// SharedSpanishConverter never throws; unusable tables leave it not ready.
SpanishLyricModule instance(SharedSpanishConverter());

}  // namespace

// Not exported: the module's version text.
const char* VersionText() { return "Version 3.0.0 Built 2011/09/09"; }

}  // namespace r2er::esp

using r2er::Guarded;
using r2er::esp::instance;

// The create arguments are not read.
R2ER_EXPORT std::int32_t r2erCreate(std::uint32_t, Osmira4::IUDMModule*) {
  return Guarded([&] { return instance.Create(); });
}

R2ER_EXPORT std::int32_t r2erDelete(std::int32_t handle) {
  return Guarded([&] { return instance.Delete(handle); });
}

R2ER_EXPORT std::int32_t r2erPut(std::int32_t handle, const R2erLyricRecord* record) {
  return Guarded([&] { return instance.Put(handle, record); });
}

R2ER_EXPORT std::int32_t r2erGet(std::int32_t handle, R2erPhonemeList* list) {
  return Guarded([&] { return instance.Get(handle, list); });
}

R2ER_EXPORT std::int32_t r2erGetSyllable(std::int32_t handle, const R2erLyricRecord* record,
                                         R2erPhonemeList* list, std::int32_t) {
  return Guarded([&] { return instance.GetSyllable(handle, record, list); });
}

R2ER_EXPORT const platform::wchar* r2erGetDefaultLyric() {
  return r2er::esp::SpanishLyricModule::DefaultLyric();
}

R2ER_EXPORT const platform::wchar* r2erGetDefaultPhoneme() {
  return r2er::esp::SpanishLyricModule::DefaultPhoneme();
}
