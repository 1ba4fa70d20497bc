// Results of a lyric conversion: IPhoneme (the phonemes of one syllable or lyric) and
// IPhonemeList.
//
// Ownership: both belong to the converter that returned them and stay valid until it is
// released; the host never releases them. Texts belong to the phoneme.
// Thread safety: none; a phoneme returned by IG2PAConverter::PutLyric is filled later,
// during a PutLyric or EndConversion on the converter's thread.
#pragma once

#include <cstdint>

namespace Osmira4 {

class IPhoneme {
 public:
  // Slot 0: the phoneme symbols separated by single blanks; empty until converted.
  virtual const char16_t* GetPhonemes() = 0;
  // Slot 1: the lyric the phonemes belong to (may be empty).
  virtual const char16_t* GetLyric() = 0;
  // Slot 2: 1 once the phonemes are set, else 0.
  virtual std::uint32_t IsConverted() = 0;

 protected:
  ~IPhoneme() = default;
};

class IPhonemeList {
 public:
  // Slot 0: number of phonemes.
  virtual std::uint32_t GetCount() = 0;
  // Slot 1: the index-th phoneme (owned by the list), or null when index >= GetCount().
  virtual IPhoneme* GetPhoneme(std::uint32_t index) = 0;

 protected:
  ~IPhonemeList() = default;
};

}  // namespace Osmira4
