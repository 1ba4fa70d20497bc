// Test driver for lyric modules: loads a module by path, binds its seven exports and
// replays the API library's calling orders (syllables of a text; phonemes of a text;
// streaming, note by note), recording every answer that breaks the protocol.
//
// Shared by the tests of every lyric module. Not thread safe: a module has one instance.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "r2er/protocol.h"

namespace r2er::testing {

// A loaded lyric module; unloaded on destruction.
class LyricModule {
 public:
  // Null (with *error) when the file cannot be loaded or an export is missing.
  static std::unique_ptr<LyricModule> Load(const std::string& path, std::string* error);
  ~LyricModule();
  LyricModule(const LyricModule&) = delete;
  LyricModule& operator=(const LyricModule&) = delete;

  const std::string& path() const { return path_; }
  // The file name without folder and ".so" (cx_z2av4_JPN).
  std::string name() const;

  R2erCreateFn create = nullptr;
  R2erDeleteFn destroy = nullptr;
  R2erPutFn put = nullptr;
  R2erGetFn get = nullptr;
  R2erGetSyllableFn getSyllable = nullptr;
  R2erGetDefaultTextFn defaultLyric = nullptr;
  R2erGetDefaultTextFn defaultPhoneme = nullptr;

 private:
  LyricModule() = default;
  void* handle_ = nullptr;
  std::string path_;
};

// A cleared record holding `lyric` cut to 31 units.
R2erLyricRecord MakeRecord(std::u16string_view lyric);

// One note's result as the API reads it.
struct NoteResult {
  std::int32_t count = 0;
  std::u16string phonemes;  // phoneme slots joined by single blanks (trailing blanks cut)
  std::u16string text;      // text slot 0
};
NoteResult ReadNoteResult(const R2erPhonemeList& list);

// The text slots from slot 0 up to the first empty one.
std::vector<std::u16string> ReadSyllableTexts(const R2erPhonemeList& list);

// The API's word and piece cutting: words at blank, U+3000, tab and line feed; pieces of
// 30 units.
std::vector<std::u16string> SplitWords(std::u16string_view text);
std::vector<std::u16string> CutPieces(std::u16string_view word);

struct SyllableRun {
  std::vector<std::u16string> syllables;
  std::vector<std::string> violations;  // protocol breaches seen on the way
};
// Calling order 1: create, one r2erGetSyllable per piece (lastPiece 1 on a word's last
// piece), delete.
SyllableRun ConvertToSyllables(LyricModule& module, std::u16string_view text);

struct PhonemeRun {
  std::vector<std::u16string> syllables;
  std::vector<NoteResult> results;  // in delivery order
  std::vector<std::string> violations;
};
// Calling order 2: the syllables first, then create, per syllable put and get while 0,
// then the end of input and get while 0, delete.
PhonemeRun ConvertToPhonemes(LyricModule& module, std::u16string_view text);
// The same conversion over notes given one by one (no syllable step).
PhonemeRun ConvertNotes(LyricModule& module, const std::vector<std::u16string>& notes);

// Calling order 3: create at construction; per note put and get while 0; End puts the end
// of input, gets while 0 and deletes.
class StreamingConversion {
 public:
  explicit StreamingConversion(LyricModule& module);
  ~StreamingConversion();  // deletes the instance when End was not called
  bool open() const { return open_; }
  std::vector<NoteResult> Put(std::u16string_view lyric);
  std::vector<NoteResult> End();
  const std::vector<std::string>& violations() const { return violations_; }

 private:
  std::vector<NoteResult> Drain();

  LyricModule& module_;
  bool open_ = false;
  std::vector<std::string> violations_;
};

}  // namespace r2er::testing
