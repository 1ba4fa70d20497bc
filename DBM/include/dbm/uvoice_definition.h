// The UVoice definition file (".uvd") of a voice library: its display name and default
// voice parameters, in a scrambled definition text file (definition_text.h).
// Thread safety: reads only the given file and record, any thread.
#pragma once

#include <cstdint>

#include "dbm/records.h"
#include "platform/wide.h"

namespace Osmira4 {

// Reads VOICENAME and the five default parameters (BREATHINESS, BRIGHTNESS, CLEARNESS,
// GENDER FACTOR, OPENING; decimal like _wtol) into the record; "(V2)" is appended to the
// name of a generation-2 record. 1 when the file was read and every key found, else 0
// (fields set before the first missing key stay set).
std::int32_t ReadUVoiceDefinition(const platform::wchar* path, VoiceLibRecord* record);

}  // namespace Osmira4
