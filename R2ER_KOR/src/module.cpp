// cx_z2av4_KOR: the Korean lyric module. One static CG2PA_Kor behind the seven exports.
#include "korean_phrase.h"
#include "r2er/protocol.h"
#include "r2er/slot.h"

namespace r2er::kor {
namespace {

constexpr platform::wchar kDefaultLyric[] = u"\uC544";  // 아
constexpr platform::wchar kDefaultPhoneme[] = u"a";

CG2PA_Kor instance;

}  // namespace

// Not exported: the module's version text and reset entry.
const char* VersionText() { return "Version 1.6.2 Built 2010/09/01"; }
std::int32_t ResetSlot(std::int32_t handle) {
  return Guarded([&] { return instance.ResetSlot(handle); });
}

}  // namespace r2er::kor

using r2er::Guarded;
using r2er::kor::instance;

R2ER_EXPORT std::int32_t r2erCreate(std::uint32_t /*flags*/, Osmira4::IUDMModule* /*udm*/) {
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
                                         R2erPhonemeList* list, std::int32_t lastPiece) {
  return Guarded([&] { return instance.GetSyllable(handle, record, list, lastPiece); });
}

R2ER_EXPORT const platform::wchar* r2erGetDefaultLyric() { return r2er::kor::kDefaultLyric; }

R2ER_EXPORT const platform::wchar* r2erGetDefaultPhoneme() { return r2er::kor::kDefaultPhoneme; }
