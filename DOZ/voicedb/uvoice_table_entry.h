// Helpers for the id fields of UVoiceTableEntryV4, one row of the host's UVoice table as
// the engine keeps it (124 bytes, little-endian, laid out as the host writes it):
//   0 i32 bank select; 4 i32 program change; 8 five i32 parameters of the primary voice;
//   28 primary voice-library id, UTF-16, terminated by a zero within bytes 28..63;
//   64 six i32 parameters of the secondary voice;
//   88 secondary voice-library id, UTF-16, terminated by a zero within bytes 88..123.
// An id that fills its whole field without a terminator is read only up to the field's end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "osmira/doz_records.h"
#include "platform/wide.h"

inline constexpr std::size_t kUVoiceIdField = 18;  // UTF-16 units of one id field

// The record itself crosses the engine's border, so it is defined once with the other
// call records.
static_assert(sizeof(UVoiceTableEntryV4::voiceLibraryId) / sizeof(char16_t) == kUVoiceIdField);

// Length of an id within its field: up to the first zero, at most the field's size.
std::size_t UVoiceIdLength(const platform::wchar* field, std::size_t fieldUnits = kUVoiceIdField);
// Two ids compared exactly (case-sensitive) within their fields; never reads past them.
bool UVoiceIdsEqual(const platform::wchar* a, const platform::wchar* b, std::size_t fieldUnits = kUVoiceIdField);
// Copies at most `maxUnits` units of a zero-terminated id into a field, zero-filling the rest.
void SetUVoiceId(platform::wchar* field, const platform::wchar* id, std::size_t maxUnits = 16);
