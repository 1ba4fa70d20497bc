// The Mandarin syllable splitter driven by the framework's split driver: one blank-ended
// word of pinyin or Bopomofo (ni3hao3 is one syllable), one ideographic space as a blank,
// a surrogate pair, or one other character with the tone digits 1 to 9 right after it.
// Thread safety: none; the module's caller serialises.
#pragma once

#include "r2er/split_driver.h"

namespace r2er::chs {

class MandarinSplitter final : public SyllableSplitter {
 public:
  std::size_t Next(platform::wstring_view text, std::size_t pos, platform::wstring* syllable,
                   bool* continues) override;
};

}  // namespace r2er::chs
