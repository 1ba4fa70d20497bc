// The lyric-to-phoneme converter of one language: IG2PAConverter.
//
// Batch calls (ConvertToSyllables, ConvertToPhonemes) open the language module's single
// conversion instance, convert a whole text and close it again. Streaming (BeginConversion,
// PutLyric per note, EndConversion) keeps the instance open; PutLyric returns a phoneme at
// once and fills it, with its callback, when the module has produced its result (the module
// may need the following lyric first). Results pair with lyrics first in, first out.
//
// Ownership: created by IOsmira::CreateR2ERConverter and released by the caller with
// Release, which also closes a streaming instance still open. Every string list, phoneme
// list and phoneme it returns belongs to it and is destroyed with it.
// Thread safety: no lock. One thread at a time per converter; since all converters of a
// language share the module's single instance, the host serialises all conversions of one
// language. Callbacks run on the calling thread, inside PutLyric or EndConversion.
// Errors: slots 1 to 8 clear the last error first; a failure stores its ResultCode and
// message (0x83100009 null text, 0x8310010A instance already open, 0x83100108 module
// refused an instance, 0x83100109 no open instance, 0x83100110 no word, 0x83100111 no
// syllable or no word in a lyric, 0x83100112 no phoneme, 0x83100113 module refused a lyric).
#pragma once

#include <cstdint>

#include "osmira/phoneme.h"
#include "osmira/string_list.h"

namespace Osmira4 {

// Called when a streamed phoneme has been filled; the result is ignored.
using PhonemeCallback = std::int32_t (*)(IPhoneme* phoneme, std::uint64_t userValue1,
                                         std::uint64_t userValue2);

class IG2PAConverter {
 public:
  // Slot 0: closes a streaming instance still open, then destroys the converter and
  // everything it handed out.
  virtual void Release() = 0;
  // Slot 1: the syllables of a text, or null.
  virtual IStringList* ConvertToSyllables(const char16_t* lyrics) = 0;
  // Slot 2: one phoneme per syllable result of the module, paired with its syllable; null
  // on failure.
  virtual IPhonemeList* ConvertToPhonemes(const char16_t* lyrics) = 0;
  // Slot 3: opens a streaming instance: 1, else 0.
  virtual std::int32_t BeginConversion() = 0;
  // Slot 4: puts the first word of `lyric`; returns its phoneme (filled now or later), or
  // null. The callback (may be null) is called when the phoneme is filled.
  virtual IPhoneme* PutLyric(const char16_t* lyric, PhonemeCallback callback,
                             std::uint64_t userValue1, std::uint64_t userValue2) = 0;
  // Slot 5: ends the input, delivers the remaining results, closes the instance: 1, else 0.
  virtual std::int32_t EndConversion() = 0;
  // Slot 6: the module's default lyric.
  virtual const char16_t* GetDefaultLyric() = 0;
  // Slot 7: the module's default phoneme string.
  virtual const char16_t* GetDefaultPhoneme() = 0;
  // Slot 8: the module's language id.
  virtual std::int32_t GetLanguageID() = 0;
  // Slot 9: the code of the last failed call (0 after a successful one).
  virtual std::uint32_t GetLastErrorCode() = 0;
  // Slot 10: the last error's message; valid until the next call on the converter.
  virtual const char16_t* GetLastErrorMessage() = 0;

 protected:
  ~IG2PAConverter() = default;
};

}  // namespace Osmira4
