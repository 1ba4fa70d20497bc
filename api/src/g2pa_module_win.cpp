/*
 * Wraps one dynamically loaded lyric module. Load binds its seven exports and keeps the library
 * only when every one of them is present; Unload frees it and nulls every entry. Each forwarder
 * that calls an export checks its entry first, so after Unload or a failed Load it answers kFailed
 * or null instead of calling into a freed library. After that check it rejects a negative handle
 * with kBadHandle and a null buffer with kFailed.
 */
#include "g2pa_module_win.h"

namespace Osmira4 {

ResultCode CG2PAModule_Win::Load(const platform::wchar* path) {
  if (!path) return kResultInvalidR2erModulePath;
  if (module_.IsLoaded()) return kResultR2erModuleAlreadyLoaded;
  if (!module_.Load(path)) return kResultCannotLoadR2erModule;
  entries_.create = module_.Bind<R2erCreateFn>("r2erCreate");
  entries_.del = module_.Bind<R2erDeleteFn>("r2erDelete");
  entries_.put = module_.Bind<R2erPutFn>("r2erPut");
  entries_.get = module_.Bind<R2erGetFn>("r2erGet");
  entries_.getSyllable = module_.Bind<R2erGetSyllableFn>("r2erGetSyllable");
  entries_.getDefaultLyric = module_.Bind<R2erGetDefaultTextFn>("r2erGetDefaultLyric");
  entries_.getDefaultPhoneme = module_.Bind<R2erGetDefaultTextFn>("r2erGetDefaultPhoneme");
  const Entries& e = entries_;
  if (!e.create || !e.del || !e.put || !e.get || !e.getSyllable || !e.getDefaultLyric ||
      !e.getDefaultPhoneme) {
    // Unload frees the library and clears the entries already bound, so a half-bound module is not
    // kept.
    Unload();
    return kResultR2erProtocol;
  }
  return kResultOk;
}

ResultCode CG2PAModule_Win::Unload() {
  if (!module_.IsLoaded()) return kResultR2erModuleAlreadyUnloaded;
  module_.Free();
  // Nulling the entries is what makes every export-calling forwarder refuse calls once the library
  // is gone.
  entries_ = Entries{};
  // Load does not set languageId_, so after Unload GetLanguageID answers 0 even if Load runs
  // again.
  languageId_ = 0;
  return kResultOk;
}

std::int32_t CG2PAModule_Win::Create(IUDMModule* udm) {
  if (!entries_.create) return r2er::kFailed;
  // The first argument is always passed as 0.
  return entries_.create(0, udm);
}

std::int32_t CG2PAModule_Win::GetSyllable(std::int32_t handle, const R2erLyricRecord* in,
                                          R2erPhonemeList* out, std::int32_t lastPiece) {
  if (!entries_.getSyllable) return r2er::kFailed;
  // The handle is checked after the entry: with no module loaded the answer is kFailed even for a
  // bad handle.
  if (handle < 0) return r2er::kBadHandle;
  if (!in || !out) return r2er::kFailed;
  return entries_.getSyllable(handle, in, out, lastPiece);
}

std::int32_t CG2PAModule_Win::Put(std::int32_t handle, const R2erLyricRecord* record) {
  if (!entries_.put) return r2er::kFailed;
  if (handle < 0) return r2er::kBadHandle;
  // An empty lyric is the protocol's end of input, like a null record.
  if (record && record->lyric[0] == 0) record = nullptr;
  return entries_.put(handle, record);
}

std::int32_t CG2PAModule_Win::Get(std::int32_t handle, R2erPhonemeList* out) {
  if (!entries_.get) return r2er::kFailed;
  if (handle < 0) return r2er::kBadHandle;
  if (!out) return r2er::kFailed;
  return entries_.get(handle, out);
}

std::int32_t CG2PAModule_Win::Delete(std::int32_t handle) {
  if (!entries_.del) return r2er::kFailed;
  if (handle < 0) return r2er::kBadHandle;
  return entries_.del(handle);
}

const platform::wchar* CG2PAModule_Win::GetDefaultLyric() {
  return entries_.getDefaultLyric ? entries_.getDefaultLyric() : nullptr;
}

const platform::wchar* CG2PAModule_Win::GetDefaultPhoneme() {
  return entries_.getDefaultPhoneme ? entries_.getDefaultPhoneme() : nullptr;
}

std::int32_t CG2PAModule_Win::GetLanguageID() { return languageId_; }

const platform::wchar* CG2PAModule_Win::GetModulePath() { return module_.Path(); }

}  // namespace Osmira4
