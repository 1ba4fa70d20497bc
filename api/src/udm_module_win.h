// The user dictionary wrappers: CUDMModule_Win binds the eleven reading exports
// (IUDMModule); CMutableUDMModule_Win owns one CUDMModule_Win, binds the seven editing
// exports and presents IMutableUDMModule. Owned by ApiState; no lock.
#pragma once

#include <cstdint>

#include "loaded_module.h"
#include "osmira/init_record.h"
#include "osmira/udm_exports.h"
#include "osmira/udm_module.h"
#include "shared/result_codes.h"

namespace Osmira4 {

class CUDMModule_Win final : public IUDMModule {
 public:
  // Keeps a copy of the record (all zero for null) and the language id.
  CUDMModule_Win(const InitRecord* record, std::int32_t languageId);
  ~CUDMModule_Win() = default;  // LoadedModule frees a library still loaded
  CUDMModule_Win(const CUDMModule_Win&) = delete;
  CUDMModule_Win& operator=(const CUDMModule_Win&) = delete;

  // 0x83100203 null path, 0x83100205 already loaded, 0x83100204 cannot load,
  // 0x83100206 a reading export missing (the library is freed again); else 0.
  ResultCode Load(const platform::wchar* path);
  // Frees the library (no export is called) and clears the entry points, the path, the
  // language id and the record copy: 0, or 0x83100207 when not loaded.
  ResultCode Unload();
  // The loaded library, for the editing exports of the owning wrapper.
  const LoadedModule& Module() const { return module_; }

  std::int32_t Init() override;
  void Delete() override;
  std::int32_t ConvertWordToPronunciation(const platform::wchar* word, platform::wchar* out,
                                          std::int32_t length) override;
  std::int32_t ConvertWordToSyllabicatedWord(const platform::wchar* word, platform::wchar* out,
                                             std::int32_t length) override;
  void SeekToBeginWordPronunciation() override;
  std::int32_t GetNextWordPronunciation(platform::wchar* word, std::int32_t wordLength,
                                        platform::wchar* pronunciation,
                                        std::int32_t pronunciationLength) override;
  const platform::wchar* GetSupportedLangName() override;
  const platform::wchar* GetSupportedLangEnName() override;
  const platform::wchar* GetCurrentUDicName() override;
  const UDicNameList* EnumUDicName() override;
  const PronunciationSymbolSamples* GetPronunciationSymbolSamples() override;
  std::int32_t GetLanguageID() override;
  const platform::wchar* GetModulePath() override;

 private:
  struct Entries {
    PFN_udmInit init = nullptr;
    PFN_udmDelete del = nullptr;
    PFN_udmConvertWord toPronunciation = nullptr;
    PFN_udmConvertWord toSyllabicated = nullptr;
    PFN_udmSeekToBeginWordPronunciation seekToBegin = nullptr;
    PFN_udmGetNextWordPronunciation getNext = nullptr;
    PFN_udmGetText langName = nullptr;
    PFN_udmGetText langEnName = nullptr;
    PFN_udmGetText currentUDicName = nullptr;
    PFN_udmEnumUDicName enumUDicName = nullptr;
    PFN_udmGetPronunciationSymbolSamples symbolSamples = nullptr;
  };

  LoadedModule module_;
  Entries entries_;
  std::int32_t languageId_;
  InitRecord record_;
};

class CMutableUDMModule_Win final : public IMutableUDMModule {
 public:
  CMutableUDMModule_Win(const InitRecord* record, std::int32_t languageId);
  ~CMutableUDMModule_Win();
  CMutableUDMModule_Win(const CMutableUDMModule_Win&) = delete;
  CMutableUDMModule_Win& operator=(const CMutableUDMModule_Win&) = delete;

  // The owned module's Load (its code as it is), then the seven editing exports: any
  // missing unloads the module, 0x83100206. Else 0.
  ResultCode Load(const platform::wchar* path);
  // Unloads the owned module; the editing entry points are cleared when that succeeds.
  ResultCode Unload();

  std::int32_t Init() override;
  void Delete() override;
  std::int32_t ConvertWordToPronunciation(const platform::wchar* word, platform::wchar* out,
                                          std::int32_t length) override;
  std::int32_t ConvertWordToSyllabicatedWord(const platform::wchar* word, platform::wchar* out,
                                             std::int32_t length) override;
  void SeekToBeginWordPronunciation() override;
  std::int32_t GetNextWordPronunciation(platform::wchar* word, std::int32_t wordLength,
                                        platform::wchar* pronunciation,
                                        std::int32_t pronunciationLength) override;
  const platform::wchar* GetSupportedLangName() override;
  const platform::wchar* GetSupportedLangEnName() override;
  const platform::wchar* GetCurrentUDicName() override;
  const UDicNameList* EnumUDicName() override;
  const PronunciationSymbolSamples* GetPronunciationSymbolSamples() override;
  std::int32_t GetLanguageID() override;
  const platform::wchar* GetModulePath() override;
  std::int32_t ChangeDictionary(const platform::wchar* name) override;
  std::int32_t CreateDictionary(const platform::wchar* name) override;
  std::int32_t RemoveDictionary(const platform::wchar* name) override;
  std::int32_t BeginEdit() override;
  std::int32_t FinishEdit(std::int32_t commit, std::int32_t save) override;
  std::int32_t AddWordPronunciation(const platform::wchar* word,
                                    const platform::wchar* pronunciation) override;
  std::int32_t DeleteWordPronunciation(const platform::wchar* word) override;

 private:
  struct Entries {
    PFN_udmNameCall changeDictionary = nullptr;
    PFN_udmNameCall createDictionary = nullptr;
    PFN_udmNameCall removeDictionary = nullptr;
    PFN_udmBeginEdit beginEdit = nullptr;
    PFN_udmFinishEdit finishEdit = nullptr;
    PFN_udmAddWordPronunciation addWord = nullptr;
    PFN_udmDeleteWordPronunciation deleteWord = nullptr;
  };

  CUDMModule_Win inner_;
  Entries entries_;
};

}  // namespace Osmira4
