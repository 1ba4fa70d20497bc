/*
 * Wraps a user-dictionary library loaded at run time. Load binds eleven reading exports by name
 * and refuses the library unless all of them resolve. Each method forwards to its bound pointer,
 * or returns a fixed code or null when that pointer is unset. CMutableUDMModule_Win binds seven
 * editing exports from the library of an owned CUDMModule_Win and delegates every reading call to
 * it. Init hands the copied InitRecord and the language id to the library. Unload clears every
 * bound pointer, so later calls fall back to the unbound answers.
 */
#include "udm_module_win.h"

#include <cstring>

namespace Osmira4 {
namespace {

// Answers of unbound exports.
constexpr std::int32_t kUnboundInit = 1;
// Returned by both word conversions when the export is unbound or the word or output buffer is
// null.
constexpr std::int32_t kUnboundLookup = -1;
// Also the answer of GetNextWordPronunciation and of every editing call when its export is
// unbound.
constexpr std::int32_t kUnboundManaging = 2;  // the module's own "not initialised" code

}  // namespace

CUDMModule_Win::CUDMModule_Win(const InitRecord* record, std::int32_t languageId)
    : languageId_(languageId) {
  if (record) {
    // The record is copied, so the caller's InitRecord need not outlive the wrapper; Init later
    // passes this copy.
    std::memcpy(&record_, record, sizeof record_);
  } else {
    std::memset(&record_, 0, sizeof record_);
  }
}

ResultCode CUDMModule_Win::Load(const platform::wchar* path) {
  if (!path) return kResultInvalidUdmModulePath;
  // A second Load is refused without touching the current library or its bindings.
  if (module_.IsLoaded()) return kResultUdmModuleAlreadyLoaded;
  if (!module_.Load(path)) return kResultCannotLoadUdmModule;
  Entries& e = entries_;
  e.init = module_.Bind<PFN_udmInit>("udmInit");
  e.del = module_.Bind<PFN_udmDelete>("udmDelete");
  e.toPronunciation = module_.Bind<PFN_udmConvertWord>("udmConvertWordToPronunciation");
  e.toSyllabicated = module_.Bind<PFN_udmConvertWord>("udmConvertWordToSyllabicatedWord");
  e.seekToBegin =
      module_.Bind<PFN_udmSeekToBeginWordPronunciation>("udmSeekToBeginWordPronunciation");
  e.getNext = module_.Bind<PFN_udmGetNextWordPronunciation>("udmGetNextWordPronunciation");
  e.langName = module_.Bind<PFN_udmGetText>("udmGetSupportedLangName");
  e.langEnName = module_.Bind<PFN_udmGetText>("udmGetSupportedLangEnName");
  e.currentUDicName = module_.Bind<PFN_udmGetText>("udmGetCurrentUDicName");
  e.enumUDicName = module_.Bind<PFN_udmEnumUDicName>("udmEnumUDicName");
  e.symbolSamples =
      module_.Bind<PFN_udmGetPronunciationSymbolSamples>("udmGetPronunciationSymbolSamples");
  // All eleven must resolve; with a partial set, some calls would answer with unbound codes
  // against a loaded library.
  if (!e.init || !e.del || !e.toPronunciation || !e.toSyllabicated || !e.seekToBegin ||
      !e.getNext || !e.langName || !e.langEnName || !e.currentUDicName || !e.enumUDicName ||
      !e.symbolSamples) {
    // Unload also zeroes languageId_ and the record copy, so after this failure both read as zero.
    Unload();
    return kResultUdmProtocol;
  }
  return kResultOk;
}

ResultCode CUDMModule_Win::Unload() {
  if (!module_.IsLoaded()) return kResultUdmModuleAlreadyUnloaded;
  module_.Free();
  // Resetting the table makes every method fall back to its unbound answer instead of calling into
  // the freed library.
  entries_ = Entries{};
  languageId_ = 0;
  std::memset(&record_, 0, sizeof record_);
  return kResultOk;
}

std::int32_t CUDMModule_Win::Init() {
  // Returns 1 when udmInit is not bound, for example before Load or after Unload.
  if (!entries_.init) return kUnboundInit;
  return entries_.init(&record_, languageId_);
}

void CUDMModule_Win::Delete() {
  if (entries_.del) entries_.del();
}

std::int32_t CUDMModule_Win::ConvertWordToPronunciation(const platform::wchar* word,
                                                        platform::wchar* out,
                                                        std::int32_t length) {
  // Only the pointers are tested; length is passed to the export unchecked.
  if (!entries_.toPronunciation || !word || !out) return kUnboundLookup;
  return entries_.toPronunciation(word, out, length);
}

std::int32_t CUDMModule_Win::ConvertWordToSyllabicatedWord(const platform::wchar* word,
                                                           platform::wchar* out,
                                                           std::int32_t length) {
  if (!entries_.toSyllabicated || !word || !out) return kUnboundLookup;
  return entries_.toSyllabicated(word, out, length);
}

void CUDMModule_Win::SeekToBeginWordPronunciation() {
  if (entries_.seekToBegin) entries_.seekToBegin();
}

std::int32_t CUDMModule_Win::GetNextWordPronunciation(platform::wchar* word,
                                                      std::int32_t wordLength,
                                                      platform::wchar* pronunciation,
                                                      std::int32_t pronunciationLength) {
  // Unlike the conversions, null buffers are passed through to the export.
  if (!entries_.getNext) return kUnboundManaging;
  return entries_.getNext(word, wordLength, pronunciation, pronunciationLength);
}

const platform::wchar* CUDMModule_Win::GetSupportedLangName() {
  // Null when unbound; otherwise the library's own pointer, which the wrapper neither copies nor
  // frees.
  return entries_.langName ? entries_.langName() : nullptr;
}

const platform::wchar* CUDMModule_Win::GetSupportedLangEnName() {
  return entries_.langEnName ? entries_.langEnName() : nullptr;
}

const platform::wchar* CUDMModule_Win::GetCurrentUDicName() {
  return entries_.currentUDicName ? entries_.currentUDicName() : nullptr;
}

const UDicNameList* CUDMModule_Win::EnumUDicName() {
  return entries_.enumUDicName ? entries_.enumUDicName() : nullptr;
}

const PronunciationSymbolSamples* CUDMModule_Win::GetPronunciationSymbolSamples() {
  return entries_.symbolSamples ? entries_.symbolSamples() : nullptr;
}

std::int32_t CUDMModule_Win::GetLanguageID() { return languageId_; }

const platform::wchar* CUDMModule_Win::GetModulePath() { return module_.Path(); }

// ---------------------------------------------------------------------------------------

CMutableUDMModule_Win::CMutableUDMModule_Win(const InitRecord* record, std::int32_t languageId)
    : inner_(record, languageId) {}

// Harmless when nothing is loaded: the inner Unload then returns kResultUdmModuleAlreadyUnloaded,
// and the result is ignored.
CMutableUDMModule_Win::~CMutableUDMModule_Win() { Unload(); }

ResultCode CMutableUDMModule_Win::Load(const platform::wchar* path) {
  // Any inner failure returns before the editing exports are bound, so entries_ keeps what it
  // held.
  const ResultCode result = inner_.Load(path);
  if (result != kResultOk) return result;
  // The editing exports are bound from the inner wrapper's library, so both wrappers use one
  // loaded image.
  const LoadedModule& module = inner_.Module();
  Entries& e = entries_;
  e.changeDictionary = module.Bind<PFN_udmNameCall>("udmChangeDictionary");
  e.createDictionary = module.Bind<PFN_udmNameCall>("udmCreateDictionary");
  e.removeDictionary = module.Bind<PFN_udmNameCall>("udmRemoveDictionary");
  e.beginEdit = module.Bind<PFN_udmBeginEdit>("udmBeginEdit");
  e.finishEdit = module.Bind<PFN_udmFinishEdit>("udmFinishEdit");
  e.addWord = module.Bind<PFN_udmAddWordPronunciation>("udmAddWordPronunciation");
  e.deleteWord = module.Bind<PFN_udmDeleteWordPronunciation>("udmDeleteWordPronunciation");
  if (!e.changeDictionary || !e.createDictionary || !e.removeDictionary || !e.beginEdit ||
      !e.finishEdit || !e.addWord || !e.deleteWord) {
    // Freeing the inner module drops its reading exports too. entries_ is reset here because this
    // class's Unload is not called.
    inner_.Unload();
    entries_ = Entries{};
    return kResultUdmProtocol;
  }
  return kResultOk;
}

ResultCode CMutableUDMModule_Win::Unload() {
  const ResultCode result = inner_.Unload();
  // The editing table is cleared only when the inner library was actually freed.
  if (result == kResultOk) entries_ = Entries{};
  return result;
}

// Reading calls forward to the inner wrapper, which holds the record, the language id and the
// reading exports.
std::int32_t CMutableUDMModule_Win::Init() { return inner_.Init(); }
void CMutableUDMModule_Win::Delete() { inner_.Delete(); }
std::int32_t CMutableUDMModule_Win::ConvertWordToPronunciation(const platform::wchar* word,
                                                               platform::wchar* out,
                                                               std::int32_t length) {
  return inner_.ConvertWordToPronunciation(word, out, length);
}
std::int32_t CMutableUDMModule_Win::ConvertWordToSyllabicatedWord(const platform::wchar* word,
                                                                  platform::wchar* out,
                                                                  std::int32_t length) {
  return inner_.ConvertWordToSyllabicatedWord(word, out, length);
}
void CMutableUDMModule_Win::SeekToBeginWordPronunciation() {
  inner_.SeekToBeginWordPronunciation();
}
std::int32_t CMutableUDMModule_Win::GetNextWordPronunciation(platform::wchar* word,
                                                             std::int32_t wordLength,
                                                             platform::wchar* pronunciation,
                                                             std::int32_t pronunciationLength) {
  return inner_.GetNextWordPronunciation(word, wordLength, pronunciation, pronunciationLength);
}
const platform::wchar* CMutableUDMModule_Win::GetSupportedLangName() {
  return inner_.GetSupportedLangName();
}
const platform::wchar* CMutableUDMModule_Win::GetSupportedLangEnName() {
  return inner_.GetSupportedLangEnName();
}
const platform::wchar* CMutableUDMModule_Win::GetCurrentUDicName() {
  return inner_.GetCurrentUDicName();
}
const UDicNameList* CMutableUDMModule_Win::EnumUDicName() { return inner_.EnumUDicName(); }
const PronunciationSymbolSamples* CMutableUDMModule_Win::GetPronunciationSymbolSamples() {
  return inner_.GetPronunciationSymbolSamples();
}
std::int32_t CMutableUDMModule_Win::GetLanguageID() { return inner_.GetLanguageID(); }
const platform::wchar* CMutableUDMModule_Win::GetModulePath() {
  return inner_.GetModulePath();
}

std::int32_t CMutableUDMModule_Win::ChangeDictionary(const platform::wchar* name) {
  // Each editing call answers 2 when its export is unbound, for example before Load or after
  // Unload.
  return entries_.changeDictionary ? entries_.changeDictionary(name) : kUnboundManaging;
}
std::int32_t CMutableUDMModule_Win::CreateDictionary(const platform::wchar* name) {
  return entries_.createDictionary ? entries_.createDictionary(name) : kUnboundManaging;
}
std::int32_t CMutableUDMModule_Win::RemoveDictionary(const platform::wchar* name) {
  return entries_.removeDictionary ? entries_.removeDictionary(name) : kUnboundManaging;
}
std::int32_t CMutableUDMModule_Win::BeginEdit() {
  return entries_.beginEdit ? entries_.beginEdit() : kUnboundManaging;
}
std::int32_t CMutableUDMModule_Win::FinishEdit(std::int32_t commit, std::int32_t save) {
  return entries_.finishEdit ? entries_.finishEdit(commit, save) : kUnboundManaging;
}
std::int32_t CMutableUDMModule_Win::AddWordPronunciation(const platform::wchar* word,
                                                         const platform::wchar* pronunciation) {
  return entries_.addWord ? entries_.addWord(word, pronunciation) : kUnboundManaging;
}
std::int32_t CMutableUDMModule_Win::DeleteWordPronunciation(const platform::wchar* word) {
  return entries_.deleteWord ? entries_.deleteWord(word) : kUnboundManaging;
}

}  // namespace Osmira4
