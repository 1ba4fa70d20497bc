// CG2PAConverter: IG2PAConverter over one language's lyric module wrapper and, when the
// language has one, its user dictionary wrapper (both owned by ApiState). Created by
// IOsmira::CreateR2ERConverter, destroyed by its Release. No lock (see g2pa_converter.h).
#pragma once

#include <cstdint>
#include <deque>

#include "last_error.h"
#include "osmira/g2pa_converter.h"
#include "osmira/g2pa_module.h"
#include "osmira/udm_module.h"
#include "phoneme_impl.h"
#include "r2er/protocol.h"
#include "shared/object_pool.h"
#include "shared/result_codes.h"

namespace Osmira4 {

class CG2PAConverter final : public IG2PAConverter {
 public:
  // `moduleGeneration` is ApiState::ModuleGeneration() when the wrappers were looked up:
  // once Terminate has unloaded them, every operation answers 0x83100102 without touching
  // the wrappers, and Release only frees the converter.
  CG2PAConverter(IG2PAModule* module, IMutableUDMModule* udm, std::uint64_t moduleGeneration);
  CG2PAConverter(const CG2PAConverter&) = delete;
  CG2PAConverter& operator=(const CG2PAConverter&) = delete;

  void Release() override;
  IStringList* ConvertToSyllables(const platform::wchar* lyrics) override;
  IPhonemeList* ConvertToPhonemes(const platform::wchar* lyrics) override;
  std::int32_t BeginConversion() override;
  IPhoneme* PutLyric(const platform::wchar* lyric, PhonemeCallback callback,
                     std::uint64_t userValue1, std::uint64_t userValue2) override;
  std::int32_t EndConversion() override;
  const platform::wchar* GetDefaultLyric() override;
  const platform::wchar* GetDefaultPhoneme() override;
  std::int32_t GetLanguageID() override;
  std::uint32_t GetLastErrorCode() override;
  const platform::wchar* GetLastErrorMessage() override;

 private:
  struct PendingPhoneme {
    CPhoneme* phoneme;
    PhonemeCallback callback;
    std::uint64_t userValue1;
    std::uint64_t userValue2;
  };
  static constexpr std::int32_t kNoInstance = -2;

  ~CG2PAConverter();

  bool IsOpen() const { return handle_ >= 0; }
  // True (0x83100102 stored, the instance forgotten) once the modules this converter was
  // made over have been unloaded.
  bool ModuleUnloaded();
  // Opens the module's instance; false (0x83100108 stored) when the module refuses.
  bool OpenInstance();
  // Closes the instance; the handle is forgotten when the module agrees.
  void CloseInstance();
  IStringList* SyllablesOf(const platform::wchar* lyrics);
  IPhonemeList* PhonemesOf(const platform::wchar* lyrics);
  IPhoneme* Put(const platform::wchar* lyric, PhonemeCallback callback, std::uint64_t userValue1,
                std::uint64_t userValue2);
  std::int32_t End();
  // Hands every result ready now to the oldest waiting phonemes.
  void DeliverResults();

  IG2PAModule* module_;
  IMutableUDMModule* udm_;
  std::uint64_t moduleGeneration_;
  std::int32_t handle_ = kNoInstance;
  std::deque<PendingPhoneme> pending_;
  LastError lastError_;
  COwnedObjectPool pool_;
};

}  // namespace Osmira4
