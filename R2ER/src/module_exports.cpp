// The seven exports of every lyric module, forwarding to the module's instance.
#include "r2er/module_instance.h"
#include "r2er/protocol.h"

using r2er::Guarded;
using r2er::ThisModule;

// Each export looks up the instance through ThisModule() on every call, and Guarded keeps
// exceptions inside the module.
R2ER_EXPORT std::int32_t r2erCreate(std::uint32_t flags, Osmira4::IUDMModule* udm) {
  return Guarded([&] { return ThisModule().Create(flags, udm); });
}

R2ER_EXPORT std::int32_t r2erDelete(std::int32_t handle) {
  return Guarded([&] { return ThisModule().Delete(handle); });
}

R2ER_EXPORT std::int32_t r2erPut(std::int32_t handle, const R2erLyricRecord* record) {
  return Guarded([&] { return ThisModule().Put(handle, record); });
}

R2ER_EXPORT std::int32_t r2erGet(std::int32_t handle, R2erPhonemeList* list) {
  return Guarded([&] { return ThisModule().Get(handle, list); });
}

R2ER_EXPORT std::int32_t r2erGetSyllable(std::int32_t handle, const R2erLyricRecord* record,
                                         R2erPhonemeList* list, std::int32_t lastPiece) {
  return Guarded([&] { return ThisModule().GetSyllable(handle, record, list, lastPiece); });
}

// The two default-text exports call the instance without Guarded.
R2ER_EXPORT const platform::wchar* r2erGetDefaultLyric() { return ThisModule().DefaultLyric(); }

R2ER_EXPORT const platform::wchar* r2erGetDefaultPhoneme() {
  return ThisModule().DefaultPhoneme();
}
