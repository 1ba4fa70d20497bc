// The API's wrappers of one language's user dictionary module: IUDMModule (reading) and
// IMutableUDMModule (reading and editing). Every slot but GetLanguageID and GetModulePath
// forwards its arguments unchanged to the module export of the same name (udm_exports.h)
// and returns its answer.
//
// Ownership: the wrapper belongs to the API library (IOsmira::GetUDMModule /
// GetMutableUDMModule, the same object) and is valid until Terminate. The lyric module of
// the same language receives it at r2erCreate and may use it while its instance is claimed.
// Texts and records returned belong to the module.
// Thread safety: no lock; one language's dictionary must not be called from two threads
// at once (the host and that language's lyric module included).
// Unbound exports answer: Init 1; look-ups -1; GetNextWordPronunciation 2; editing slots 2;
// texts and records null; Delete and SeekToBeginWordPronunciation do nothing.
#pragma once

#include <cstdint>

#include "osmira/udm_records.h"

namespace Osmira4 {

class IUDMModule {
 public:
  // Slot 0: udmInit(the wrapper's start-up record copy, language id): 0 or a module code.
  virtual std::int32_t Init() = 0;
  // Slot 1: udmDelete.
  virtual void Delete() = 0;
  // Slot 2: the user pronunciation of a word into out (at most `length` units): its length,
  // 0 when none, -1 for a null word or out or when unbound.
  virtual std::int32_t ConvertWordToPronunciation(const char16_t* word,
                                                  char16_t* out,
                                                  std::int32_t length) = 0;
  // Slot 3: the same for the word's syllabicated spelling.
  virtual std::int32_t ConvertWordToSyllabicatedWord(const char16_t* word,
                                                     char16_t* out,
                                                     std::int32_t length) = 0;
  // Slot 4: restarts the enumeration of the current dictionary's entries.
  virtual void SeekToBeginWordPronunciation() = 0;
  // Slot 5: copies the next entry of the enumeration.
  virtual std::int32_t GetNextWordPronunciation(char16_t* word, std::int32_t wordLength,
                                                char16_t* pronunciation,
                                                std::int32_t pronunciationLength) = 0;
  // Slot 6: the language's name in its own language.
  virtual const char16_t* GetSupportedLangName() = 0;
  // Slot 7: the language's name in English.
  virtual const char16_t* GetSupportedLangEnName() = 0;
  // Slot 8: the current dictionary's name.
  virtual const char16_t* GetCurrentUDicName() = 0;
  // Slot 9: the names of the user's dictionaries.
  virtual const UDicNameList* EnumUDicName() = 0;
  // Slot 10: pronunciation symbols with sample words.
  virtual const PronunciationSymbolSamples* GetPronunciationSymbolSamples() = 0;
  // Slot 11: the language id of the module's registry entry (0 once unloaded).
  virtual std::int32_t GetLanguageID() = 0;
  // Slot 12: full path of the loaded file ("" once unloaded), owned by the wrapper.
  virtual const char16_t* GetModulePath() = 0;

 protected:
  ~IUDMModule() = default;
};

class IMutableUDMModule : public IUDMModule {
 public:
  // Slot 13: selects a user dictionary.
  virtual std::int32_t ChangeDictionary(const char16_t* name) = 0;
  // Slot 14: creates a user dictionary.
  virtual std::int32_t CreateDictionary(const char16_t* name) = 0;
  // Slot 15: removes a user dictionary.
  virtual std::int32_t RemoveDictionary(const char16_t* name) = 0;
  // Slot 16: opens an edit of the current dictionary.
  virtual std::int32_t BeginEdit() = 0;
  // Slot 17: ends the edit, keeping (commit) and writing (save) the changes or not.
  virtual std::int32_t FinishEdit(std::int32_t commit, std::int32_t save) = 0;
  // Slot 18: adds or replaces a word's pronunciation in the open edit.
  virtual std::int32_t AddWordPronunciation(const char16_t* word,
                                            const char16_t* pronunciation) = 0;
  // Slot 19: deletes a word in the open edit.
  virtual std::int32_t DeleteWordPronunciation(const char16_t* word) = 0;

 protected:
  ~IMutableUDMModule() = default;
};

}  // namespace Osmira4
