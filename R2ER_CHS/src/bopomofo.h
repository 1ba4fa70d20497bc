// Bopomofo to pinyin: the symbols of one syllable become the pinyin the converter looks up.
// Thread safety: pure functions.
#pragma once

#include <string>

#include "platform/wide.h"

namespace r2er::chs {

// U+3105 to U+312D, or U+4E00 (written for the medial i).
constexpr bool IsBopomofo(char16_t c) { return (c >= 0x3105 && c <= 0x312D) || c == 0x4E00; }

// The pinyin of a Bopomofo syllable: every symbol of the table in turn (others, such as
// tone marks, are skipped), adjusted by the symbol before it (ㄨㄟ ui, ㄧㄡ iu, ㄧㄣ in,
// ㄉㄨㄥ dong, ㄐㄩ ju, ㄩㄥ iong), then respelled as a whole (ㄧ yi, ㄓ zhi). At most
// maxBytes bytes are kept. Empty when the text holds no symbol of the table.
std::string BopomofoToPinyin(platform::wstring_view text, std::size_t maxBytes = 31);

}  // namespace r2er::chs
