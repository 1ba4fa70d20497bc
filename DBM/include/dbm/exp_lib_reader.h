// Reading the expression library's files: the scrambled index (".ved": EXPDBNAME and a
// [VIBRATO] section of comma-separated preset lines) and the plain vibrato preset files
// ([PARAMETER] section with STARTDEPTH, STARTRATE and the breakpoint lists).
// Thread safety: pure functions over their arguments and the files they read.
#pragma once

#include <cstdint>
#include <vector>

#include "dbm/records.h"
#include "platform/wide.h"

namespace Osmira4 {

// Reads the index at `path` into the record (name and vibratos; the record's folder must be
// set, preset files are read from it). 1 when EXPDBNAME was found and at least one preset
// was read, else 0.
std::int32_t ReadExpLibIndex(const platform::wchar* path, ExpLibRecord* record);

// The [VIBRATO] section of the index's lines into record->vibratos. 1 when at least one
// preset was appended.
std::int32_t ReadVibratoList(const std::vector<platform::wstring>& lines, ExpLibRecord* record);

// One preset file: the depth curve (kind 0) and the rate curve (kind 1), each starting at
// (0.0, start value), sorted by x. 1 when read, else 0.
std::int32_t ReadVibratoPreset(const platform::wchar* path, ExpVibratoRecord* preset);

// Comma lists: items up to the first item that is empty as it stands; each item is
// trimmed and loses its double quotes, an item then empty is skipped, the rest are read as
// decimals (non-finite values read as 0). Y values are clamped into the i32 range before
// they are truncated toward zero.
void ParseBPXList(const platform::wstring& text, std::vector<double>* out);
void ParseBPYList(const platform::wstring& text, std::vector<std::int32_t>* out);
// Every value into [min(a, b), max(a, b)].
void ClampBPXList(std::vector<double>* values, double a, double b);
// Every value into 0..127.
void ClampBPYList(std::vector<std::int32_t>* values);

}  // namespace Osmira4
