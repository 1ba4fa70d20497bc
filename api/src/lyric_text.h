// Text helpers of the lyric converter: cutting lyric text into words and pieces, and
// reading the lyric module's output records within their bounds.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/wide.h"
#include "r2er/protocol.h"

namespace Osmira4 {

// Longest piece of a word handed to the module's syllable split.
inline constexpr std::size_t kLyricPieceUnits = 30;

// Cuts text at space, U+3000, tab and line feed; empty pieces are dropped (carriage return
// is not a separator). Null gives no word.
std::vector<platform::wstring> SplitLyricWords(const platform::wchar* text);

// (the first 30 units, the rest) for a word longer than 30 units; else (word, "").
std::pair<platform::wstring, platform::wstring> CutLyricPiece(platform::wstring_view word);

// A zeroed lyric record holding `lyric` cut to 31 units.
R2erLyricRecord MakeLyricRecord(platform::wstring_view lyric);

// The phoneme string of one module result: phoneme slots 0..count-1 joined with single
// blanks (trailing blanks of the text so far are dropped before each join). Slot 0 is read
// up to its terminator within the whole phoneme area (some modules write a longer string
// there); every other slot within its 8 units.
platform::wstring PhonemeStringOf(const R2erPhonemeList& list);

// The text slots of a syllable split, in order, up to the first empty one (at most 32),
// each read within its 32 units.
std::vector<platform::wstring> SyllableTextsOf(const R2erPhonemeList& list);

}  // namespace Osmira4
