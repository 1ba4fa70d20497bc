// The r2erGetSyllable driver of the Japanese and Mandarin modules: walks carry-over plus
// lyric with the language's splitter and writes the syllables into the text slots. A
// piece that is not the last of its word keeps its final syllable back (the carry-over)
// to join it with the start of the next piece.
// Thread safety: none; the module's caller serialises.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wide.h"
#include "r2er/slot.h"

namespace r2er {

// The language's splitter of one syllable.
class SyllableSplitter {
 public:
  // Reads the syllable that starts at text[pos] (pos < text.size()) into *syllable and
  // returns the position after it (> pos). *continues is set when an ASCII word ran to
  // the end of the text, cleared otherwise.
  virtual std::size_t Next(platform::wstring_view text, std::size_t pos,
                           platform::wstring* syllable, bool* continues) = 0;

 protected:
  ~SyllableSplitter() = default;
};

class SplitDriver final : public SyllableService {
 public:
  explicit SplitDriver(SyllableSplitter& splitter) : splitter_(splitter) {}

  // Empties the carry-over, so an abandoned word cannot leak into the next conversion.
  void Reset() override;
  // Answers 1. Syllables beyond text slot 31 are dropped; texts are cut to 31 units.
  std::int32_t Split(R2erSlot& slot, const R2erLyricRecord& record, R2erPhonemeList* list,
                     std::int32_t lastPiece) override;

  const platform::wstring& carryOver() const { return carryOver_; }

 private:
  SyllableSplitter& splitter_;
  platform::wstring carryOver_;
};

}  // namespace r2er
