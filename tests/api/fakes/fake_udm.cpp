// A fake user dictionary module. Configuration keys:
//   init=N          answer of udmInit (default 0)
//   pron=word|text  a user pronunciation (repeatable)
//   lang_name=T     answer of udmGetSupportedLangName (default "English")
//   remove=N        answer of udmRemoveDictionary (default 0)
// Every call is logged with its arguments.
#include <cstdio>
#include <cstring>
#include <string>

#include "fake_support.h"
#include "osmira/udm_exports.h"

namespace {

// Formats the value as "0x" and eight zero-padded upper-case hex digits. For example, 0x04020004
// logs as "0x04020004", and a null record in udmInit logs as "0x00000000". That is ten characters
// plus the terminator, which fits the 16-char buffer.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Writes to out only when the whole text and its terminator fit, so length must be greater than
// text.size(). A 13-unit pronunciation needs length 14 or more; with length 13 the call returns 0
// and leaves out untouched. It copies size+1 units at two bytes each, terminator included, and
// returns the unit count without the terminator.
std::int32_t CopyOut(const platform::wstring& text, platform::wchar* out, std::int32_t length) {
  if (length <= 0 || text.size() >= static_cast<std::size_t>(length)) return 0;
  std::memcpy(out, text.c_str(), (text.size() + 1) * 2);
  return static_cast<std::int32_t>(text.size());
}

// These lists have static storage, so the pointers that udmEnumUDicName and
// udmGetPronunciationSymbolSamples hand out stay valid while the module is loaded. The wrapper
// test checks their counts of 2 and 1.
const platform::wchar* const kNames[] = {u"user", u"second"};
const Osmira4::UDicNameList kNameList{2, kNames};
const platform::wchar* const kSamples[] = {u"AH", u"but"};
const Osmira4::PronunciationSymbolSamples kSampleList{1, kSamples};

}  // namespace

// When the record is null, the log shows version 0 and app "null". The return value is the "init"
// setting, which the start-up tests set to 7 to make start-up fail.
FAKE_EXPORT std::int32_t udmInit(const Osmira4::InitRecord* record, std::int32_t languageId) {
  fake::Log("udmInit lang=" + std::to_string(languageId) + " version=" +
            Hex(record ? record->apiVersion : 0) + " app=" +
            (record ? fake::Narrow(record->applicationId) : std::string("null")));
  return static_cast<std::int32_t>(fake::ConfigInt("init", 0));
}

FAKE_EXPORT void udmDelete() { fake::Log("udmDelete"); }

// Scans every "pron" entry in order and uses only entries that split into exactly two fields with
// the first equal to word. The first match wins, so later duplicates are ignored. An unknown word,
// or a buffer too small for the text, gives 0. For example, "tomato|t @ m A: t oU" with length 63
// writes 13 units and returns 13.
FAKE_EXPORT std::int32_t udmConvertWordToPronunciation(const platform::wchar* word,
                                                       platform::wchar* out,
                                                       std::int32_t length) {
  fake::Log("udmConvertWordToPronunciation " + fake::Narrow(word) + " " + std::to_string(length));
  for (const std::string& entry : fake::ConfigValues("pron")) {
    const auto fields = fake::SplitFields(entry);
    if (fields.size() == 2 && fake::Wide(fields[0]) == platform::View(word)) {
      return CopyOut(fake::Wide(fields[1]), out, length);
    }
  }
  return 0;
}

// Logs the word and returns 0 without writing to out.
FAKE_EXPORT std::int32_t udmConvertWordToSyllabicatedWord(const platform::wchar* word,
                                                          platform::wchar* out,
                                                          std::int32_t length) {
  fake::Log("udmConvertWordToSyllabicatedWord " + fake::Narrow(word));
  return 0;
}

FAKE_EXPORT void udmSeekToBeginWordPronunciation() { fake::Log("udmSeekToBeginWordPronunciation"); }

// Writes nothing into either buffer and always returns 5; the wrapper test checks that 5 reaches
// the caller unchanged.
FAKE_EXPORT std::int32_t udmGetNextWordPronunciation(platform::wchar* word, std::int32_t wordLength,
                                                     platform::wchar* pronunciation,
                                                     std::int32_t pronunciationLength) {
  fake::Log("udmGetNextWordPronunciation");
  return 5;
}

// Rereads "lang_name" on every call, so a configuration change shows up in the next answer.
FAKE_EXPORT const platform::wchar* udmGetSupportedLangName() {
  static platform::wstring name;  // the module keeps the text it hands out
  name = fake::Wide(fake::ConfigString("lang_name", "English"));
  return name.c_str();
}
// Fixed literals with static storage, the same on every call.
FAKE_EXPORT const platform::wchar* udmGetSupportedLangEnName() { return u"English"; }
FAKE_EXPORT const platform::wchar* udmGetCurrentUDicName() { return u"user"; }
FAKE_EXPORT const Osmira4::UDicNameList* udmEnumUDicName() { return &kNameList; }
FAKE_EXPORT const Osmira4::PronunciationSymbolSamples* udmGetPronunciationSymbolSamples() {
  return &kSampleList;
}

// Returns 13 for any name; the wrapper test expects that value to pass through unchanged.
FAKE_EXPORT std::int32_t udmChangeDictionary(const platform::wchar* name) {
  fake::Log("udmChangeDictionary " + fake::Narrow(name));
  return 13;
}
FAKE_EXPORT std::int32_t udmCreateDictionary(const platform::wchar* name) {
  fake::Log("udmCreateDictionary " + fake::Narrow(name));
  return 0;
}
// The result comes from the "remove" setting, default 0.
FAKE_EXPORT std::int32_t udmRemoveDictionary(const platform::wchar* name) {
  fake::Log("udmRemoveDictionary " + fake::Narrow(name));
  return static_cast<std::int32_t>(fake::ConfigInt("remove", 0));
}
#ifndef FAKE_OMIT_BEGIN_EDIT
// Compiled out when FAKE_OMIT_BEGIN_EDIT is defined, which gives a build of this module with no
// udmBeginEdit export.
FAKE_EXPORT std::int32_t udmBeginEdit() {
  fake::Log("udmBeginEdit");
  return 0;
}
#endif
// Logs both flags as integers and always returns 0.
FAKE_EXPORT std::int32_t udmFinishEdit(std::int32_t commit, std::int32_t save) {
  fake::Log("udmFinishEdit " + std::to_string(commit) + " " + std::to_string(save));
  return 0;
}
// Returns 19 for any word, and so does udmDeleteWordPronunciation; neither one changes the "pron"
// entries.
FAKE_EXPORT std::int32_t udmAddWordPronunciation(const platform::wchar* word,
                                                 const platform::wchar* pronunciation) {
  fake::Log("udmAddWordPronunciation " + fake::Narrow(word) + " " + fake::Narrow(pronunciation));
  return 19;
}
FAKE_EXPORT std::int32_t udmDeleteWordPronunciation(const platform::wchar* word) {
  fake::Log("udmDeleteWordPronunciation " + fake::Narrow(word));
  return 19;
}
