// CG2PAModule_Win: loads one language's lyric module and forwards IG2PAModule to its seven
// exports. Owned by ApiState; no lock.
#pragma once

#include <cstdint>

#include "loaded_module.h"
#include "osmira/g2pa_module.h"
#include "r2er/protocol.h"
#include "shared/result_codes.h"

namespace Osmira4 {

class CG2PAModule_Win final : public IG2PAModule {
 public:
  explicit CG2PAModule_Win(std::int32_t languageId) : languageId_(languageId) {}
  ~CG2PAModule_Win() = default;  // LoadedModule frees a library still loaded
  CG2PAModule_Win(const CG2PAModule_Win&) = delete;
  CG2PAModule_Win& operator=(const CG2PAModule_Win&) = delete;

  // 0x83100103 null path, 0x83100105 already loaded, 0x83100104 cannot load,
  // 0x83100106 an export missing (the library is freed again); else 0.
  ResultCode Load(const platform::wchar* path);
  // Frees the library without calling any export: 0, or 0x83100107 when not loaded.
  ResultCode Unload();

  std::int32_t Create(IUDMModule* udm) override;
  std::int32_t GetSyllable(std::int32_t handle, const R2erLyricRecord* in, R2erPhonemeList* out,
                           std::int32_t lastPiece) override;
  std::int32_t Put(std::int32_t handle, const R2erLyricRecord* record) override;
  std::int32_t Get(std::int32_t handle, R2erPhonemeList* out) override;
  std::int32_t Delete(std::int32_t handle) override;
  const platform::wchar* GetDefaultLyric() override;
  const platform::wchar* GetDefaultPhoneme() override;
  std::int32_t GetLanguageID() override;
  const platform::wchar* GetModulePath() override;

 private:
  struct Entries {
    R2erCreateFn create = nullptr;
    R2erDeleteFn del = nullptr;
    R2erPutFn put = nullptr;
    R2erGetFn get = nullptr;
    R2erGetSyllableFn getSyllable = nullptr;
    R2erGetDefaultTextFn getDefaultLyric = nullptr;
    R2erGetDefaultTextFn getDefaultPhoneme = nullptr;
  };

  LoadedModule module_;
  Entries entries_;
  std::int32_t languageId_;
};

}  // namespace Osmira4
