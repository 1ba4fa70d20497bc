// The manual syllable split and the two output decorators shared by the English and
// Spanish modules. Every write stays inside the list.
// Thread safety: pure functions.
#pragma once

#include <cstddef>

#include "platform/wide.h"
#include "r2er/protocol.h"

namespace r2er {

// The piece of `text` from pos (< text.size()): up to and including the next '-', or the
// rest. Returns the position after it.
std::size_t NextManualSyllable(platform::wstring_view text, std::size_t pos,
                               platform::wstring* piece);

// When the record's lyric holds '-' or '/', writes its pieces (NextManualSyllable) into
// the text slots from list->count on (at most up to slot 31, each cut to 31 units) and
// answers true; otherwise writes nothing and answers false. '/' is not a cut point.
bool SplitManualSyllables(const R2erLyricRecord& record, R2erPhonemeList* list);

// Appends one blank to phoneme slots 0..count-2 whose phoneme has at most 6 units.
void AppendPhonemeSeparators(R2erPhonemeList* list);

// Appends '-' to text slots 0..count-2; a text of 31 units is first cut (never inside a
// surrogate pair) so that the hyphen and the terminator fit.
void AppendSyllableHyphens(R2erPhonemeList* list);

}  // namespace r2er
