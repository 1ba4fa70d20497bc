// cx_udm4_ENG: the user's English pronunciation dictionaries behind eighteen plain exports.
// One process-wide manager; callers serialise every call. No exception leaves an export:
// an internal failure (memory exhausted) answers 1 from a managing call, -1 from a look-up
// and null from a call that returns a text or record.
#include <cstdint>

#include "osmira/init_record.h"
#include "osmira/udm_records.h"
#include "platform/wide.h"
#include "udm/dictionary_manager.h"
#include "udm/udm_codes.h"

// Exports keep unmangled C names and stay visible even when the build hides symbols by default.
#define UDM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The one process-wide manager; its destructor runs Release when the module unloads.
udm::UserDictionaryManager manager;

// Managing calls answer 1 on an internal failure, the same value as a failed registry write.
constexpr std::int32_t kInternalFailure = udm::kRegistryWriteFailed;

// Runs body and turns any exception into failure, whose type follows body's result. Guarded is
// noexcept, so nothing thrown reaches a C caller.
template <typename Body>
auto Guarded(Body&& body, decltype(body()) failure) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace

using platform::wchar;

UDM_EXPORT std::int32_t udmInit(const Osmira4::InitRecord* record, std::int32_t languageId) {
  return Guarded([&] { return manager.Init(record, languageId); }, kInternalFailure);
}

UDM_EXPORT void udmDelete() {
  // Void calls return a dummy 0 only to fit Guarded's form, and the value is discarded.
  Guarded([&] { manager.Release(); return 0; }, 0);
}

UDM_EXPORT std::int32_t udmConvertWordToPronunciation(const wchar* word, wchar* out,
                                                      std::int32_t length) {
  return Guarded([&] { return manager.ConvertWordToPronunciation(word, out, length); },
                 udm::kLookupBadArguments);
}

UDM_EXPORT std::int32_t udmConvertWordToSyllabicatedWord(const wchar* word, wchar* out,
                                                         std::int32_t length) {
  return Guarded([&] { return manager.ConvertWordToSyllabicatedWord(word, out, length); },
                 udm::kLookupBadArguments);
}

UDM_EXPORT void udmSeekToBeginWordPronunciation() {
  Guarded([&] { manager.SeekToBeginWordPronunciation(); return 0; }, 0);
}

UDM_EXPORT std::int32_t udmGetNextWordPronunciation(wchar* word, std::int32_t wordLength,
                                                    wchar* pronunciation,
                                                    std::int32_t pronunciationLength) {
  // An internal failure while iterating answers 1, like the managing calls, not -1 as the look-ups
  // do.
  return Guarded(
      [&] {
        return manager.GetNextWordPronunciation(word, wordLength, pronunciation,
                                                pronunciationLength);
      },
      kInternalFailure);
}

// These five getters of texts and records call the manager directly, without Guarded.
UDM_EXPORT const wchar* udmGetSupportedLangName() { return manager.LanguageName(); }

UDM_EXPORT const wchar* udmGetSupportedLangEnName() { return manager.LanguageEnglishName(); }

UDM_EXPORT const wchar* udmGetCurrentUDicName() { return manager.CurrentName(); }

// Null before Init. Otherwise the list and its strings last until the next enumeration or
// udmDelete.
UDM_EXPORT const Osmira4::UDicNameList* udmEnumUDicName() { return manager.NameList(); }

// Null before Init, otherwise the module's constant table.
UDM_EXPORT const Osmira4::PronunciationSymbolSamples* udmGetPronunciationSymbolSamples() {
  return manager.SymbolSamples();
}

UDM_EXPORT std::int32_t udmChangeDictionary(const wchar* name) {
  return Guarded([&] { return manager.ChangeDictionary(name); }, kInternalFailure);
}

UDM_EXPORT std::int32_t udmCreateDictionary(const wchar* name) {
  return Guarded([&] { return manager.CreateDictionary(name); }, kInternalFailure);
}

UDM_EXPORT std::int32_t udmRemoveDictionary(const wchar* name) {
  return Guarded([&] { return manager.RemoveDictionary(name); }, kInternalFailure);
}

UDM_EXPORT std::int32_t udmBeginEdit() {
  return Guarded([&] { return manager.BeginEdit(); }, kInternalFailure);
}

UDM_EXPORT std::int32_t udmFinishEdit(std::int32_t commit, std::int32_t save) {
  // commit and save act as flags: any nonzero value counts as set.
  return Guarded([&] { return manager.FinishEdit(commit, save); }, kInternalFailure);
}

UDM_EXPORT std::int32_t udmAddWordPronunciation(const wchar* word, const wchar* pronunciation) {
  return Guarded([&] { return manager.AddWordPronunciation(word, pronunciation); },
                 kInternalFailure);
}

UDM_EXPORT std::int32_t udmDeleteWordPronunciation(const wchar* word) {
  return Guarded([&] { return manager.DeleteWordPronunciation(word); }, kInternalFailure);
}
