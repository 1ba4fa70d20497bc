// The eighteen exports of a user dictionary module (cx_udm4_ENG), as a caller binds them
// with dlsym. C calling convention; no exception leaves them.
// Answers: managing calls 0 or a small positive code (2 not initialised, 3 language id
// out of range, 7 folder not made, 16 invalid argument, 19 no edit in progress, ...);
// look-ups the length copied, 0 when not found, -1 on bad arguments.
#pragma once

#include <cstdint>

#include "osmira/init_record.h"
#include "osmira/udm_records.h"

extern "C" {
// Reading (bound by the IUDMModule wrapper).
using PFN_udmInit = std::int32_t (*)(const Osmira4::InitRecord* record, std::int32_t languageId);
using PFN_udmDelete = void (*)();
using PFN_udmConvertWord = std::int32_t (*)(const char16_t* word, char16_t* out,
                                            std::int32_t length);
using PFN_udmSeekToBeginWordPronunciation = void (*)();
using PFN_udmGetNextWordPronunciation = std::int32_t (*)(char16_t* word,
                                                         std::int32_t wordLength,
                                                         char16_t* pronunciation,
                                                         std::int32_t pronunciationLength);
using PFN_udmGetText = const char16_t* (*)();
using PFN_udmEnumUDicName = const Osmira4::UDicNameList* (*)();
using PFN_udmGetPronunciationSymbolSamples = const Osmira4::PronunciationSymbolSamples* (*)();
// Editing (bound by the IMutableUDMModule wrapper).
using PFN_udmNameCall = std::int32_t (*)(const char16_t* name);
using PFN_udmBeginEdit = std::int32_t (*)();
using PFN_udmFinishEdit = std::int32_t (*)(std::int32_t commit, std::int32_t save);
using PFN_udmAddWordPronunciation = std::int32_t (*)(const char16_t* word,
                                                     const char16_t* pronunciation);
using PFN_udmDeleteWordPronunciation = std::int32_t (*)(const char16_t* word);
}

namespace Osmira4 {
inline constexpr const char* kUdmReadingExports[] = {
    "udmInit", "udmDelete", "udmConvertWordToPronunciation",
    "udmConvertWordToSyllabicatedWord", "udmSeekToBeginWordPronunciation",
    "udmGetNextWordPronunciation", "udmGetSupportedLangName", "udmGetSupportedLangEnName",
    "udmGetCurrentUDicName", "udmEnumUDicName", "udmGetPronunciationSymbolSamples"};
inline constexpr const char* kUdmEditingExports[] = {
    "udmChangeDictionary", "udmCreateDictionary", "udmRemoveDictionary", "udmBeginEdit",
    "udmFinishEdit", "udmAddWordPronunciation", "udmDeleteWordPronunciation"};
}  // namespace Osmira4
