// The Japanese syllable splitter driven by the framework's split driver: one kana (with
// one following small kana), one ASCII word, one ideographic space as a blank, or one
// other character (a surrogate pair counts as one).
// Thread safety: none; the module's caller serialises.
#pragma once

#include "r2er/split_driver.h"

namespace r2er::jpn {

class JapaneseSplitter final : public SyllableSplitter {
 public:
  std::size_t Next(platform::wstring_view text, std::size_t pos, platform::wstring* syllable,
                   bool* continues) override;
};

}  // namespace r2er::jpn
