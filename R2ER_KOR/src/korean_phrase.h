// CG2PA_Kor: the Korean module's one conversion instance.
//
// Each put appends the note's syllable to the phrase text and its lyric to the lyric list;
// the null put (end of input) converts the whole phrase, and each get then delivers one
// note's result: exactly one per lyric put, in order. Leading blanks of a lyric are not
// sung (a blank lyric sings "a", like an empty one). A note the conversion gave no string
// for (a failed step, a hold run that did not line up) sings "a" ("-" for a "-" note), and
// strings beyond the notes are dropped, so notes and results never slip. The first put
// after a converted phrase starts a new phrase.
//
// A result's phoneme string (all phonemes of the syllable joined by blanks) is written
// whole from phoneme slot 0 on, running into the following slots when longer than one.
// Thread safety: none; the caller (the API library) serialises every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korean_splitter.h"
#include "r2er/module_instance.h"
#include "r2er/protocol.h"

namespace r2er::kor {

class CG2PA_Kor final : public ModuleInstance {
 public:
  // The exports' behaviour (see r2er/protocol.h for the answers). Create reads neither of
  // its arguments.
  std::int32_t Create(std::uint32_t flags, Osmira4::IUDMModule* udm) override;
  std::int32_t Delete(std::int32_t handle) override;
  std::int32_t Put(std::int32_t handle, const R2erLyricRecord* record) override;
  std::int32_t Get(std::int32_t handle, R2erPhonemeList* list) override;
  std::int32_t GetSyllable(std::int32_t handle, const R2erLyricRecord* record,
                           R2erPhonemeList* list, std::int32_t lastPiece) override;
  const platform::wchar* DefaultLyric() const override;    // "아"
  const platform::wchar* DefaultPhoneme() const override;  // "a"
  // The unexported reset entry: -2 for a bad handle, else the instance is reset and 0.
  std::int32_t ResetSlot(std::int32_t handle);

  // Converts a phrase text into the phoneme strings: 0, or 1 when memory ran out (the
  // strings built so far stay).
  int ConvertPhrase(const std::u16string& phrase);
  const std::vector<std::u16string>& phonemeStrings() const { return strings_; }
  const std::u16string& phraseText() const { return phrase_; }

 private:
  bool IsValid(std::int32_t handle) const { return claimed_ && handle == kHandle; }
  void Reset();
  void StartNewPhrase();
  void Append(std::u16string_view lyric);

  std::u16string phrase_;
  std::vector<std::u16string> lyrics_;
  std::vector<std::u16string> strings_;
  std::size_t total_ = 0;
  std::size_t delivered_ = 0;
  bool pending_ = false;    // the end of input was put and results remain to be fetched
  bool converted_ = false;  // the phrase was converted: the next put starts a new one
  bool claimed_ = false;
  HangulSplitter splitter_;
};

}  // namespace r2er::kor
