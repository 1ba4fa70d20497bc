// SpanishLyricModule: the one conversion instance of cx_z2av4_ESP behind its exports.
//
// Lyrics are kept as Windows-1252 strings ("?" for what 1252 cannot hold) until their word
// is complete (a lyric not ending in "-"); the word is then transcribed as a whole and its
// syllables handed to its notes in order. A "-" note holds the previous note and sings
// "-"; on the note that ends a hold (a "/" note or the next syllable) the held syllable's
// closing consonants follow. A word that is refused or cannot be transcribed sings "a" on
// every note ("-" on a "-" note), so every lyric put gets exactly one result, in order.
// r2erGetSyllable splits by hand on "-" or "/", else by the transcription's syllables.
//
// Ownership: records are the caller's and only read or written during a call.
// Thread safety: none; the caller serialises every call into the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wide.h"
#include "r2er/module_instance.h"
#include "r2er/protocol.h"
#include "spanish_converter.h"

namespace r2er::esp {

class SpanishLyricModule final : public ModuleInstance {
 public:
  explicit SpanishLyricModule(const SpanishConverter& converter) : converter_(converter) {}

  // r2erCreate: claims the instance and empties both lists. 0, or -1 when claimed or when
  // the converter's tables could not be built. The create arguments are not read.
  std::int32_t Create();
  std::int32_t Create(std::uint32_t, Osmira4::IUDMModule*) override { return Create(); }
  // r2erDelete: releases the claim and empties both lists. 0, or -2 for a bad handle.
  std::int32_t Delete(std::int32_t handle) override;
  // r2erPut: appends the lyric (null: the end-of-input mark). 0, or -2 for a bad handle.
  std::int32_t Put(std::int32_t handle, const R2erLyricRecord* record) override;
  // r2erGet: converts a complete word, then writes the oldest result (0) or sets count 0
  // (1). -1 for a null list, -2 for a bad handle.
  std::int32_t Get(std::int32_t handle, R2erPhonemeList* list) override;
  // r2erGetSyllable: 0 (count 0 for a refused lyric), -1 for a null pointer, -2 for a bad
  // handle. lastPiece is not used.
  std::int32_t GetSyllable(std::int32_t handle, const R2erLyricRecord* record,
                           R2erPhonemeList* list);
  std::int32_t GetSyllable(std::int32_t handle, const R2erLyricRecord* record,
                           R2erPhonemeList* list, std::int32_t) override {
    return GetSyllable(handle, record, list);
  }

  const platform::wchar* DefaultLyric() const override { return u"a"; }
  const platform::wchar* DefaultPhoneme() const override { return u"a"; }

 private:
  struct NoteResult {
    platform::wstring text;
    std::vector<std::string> phonemes;  // ASCII symbols
  };

  bool Claimed(std::int32_t handle) const { return claimed_ && handle == kHandle; }
  void Clear();
  void RunPhraseDriver();
  // Default results for the first `count` pending lyrics ("-" for a "-" lyric, else "a").
  void FillDefaultPhonemes(std::size_t count);
  // The results of the whole pending word; false when it must fall back.
  bool ConvertPendingWord(std::vector<NoteResult>* results) const;
  void SyllabifyLyric(const R2erLyricRecord& record, R2erPhonemeList* list) const;

  const SpanishConverter& converter_;
  bool claimed_ = false;
  std::vector<std::string> pending_;  // Windows-1252 lyrics; "" marks the end of input
  std::size_t pendingEndMarks_ = 0;   // end marks in pending_ (a held word is not rescanned)
  std::vector<NoteResult> results_;   // first in, first out from nextResult_
  std::size_t nextResult_ = 0;
};

}  // namespace r2er::esp
