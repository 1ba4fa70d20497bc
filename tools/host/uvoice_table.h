// The engine's UVoice table as a host plug-in builds it: one UVoiceTableEntryV4 row per
// UVoice the voice database manager lists (bank select, program change, the primary and
// secondary voice-library ids and both parameter sets), so that a UVoice made or edited
// with the UVoice editor, a cross-synthesis UVoice included, is sung as the manager
// defines it.
#pragma once

#include <cstdint>
#include <vector>

#include "osmira/doz_records.h"
#include "osmira/osmira.h"

namespace host {

// The rows of every UVoice of the runtime's voice database manager, in the manager's
// (bank select, program change) order; empty when there is no manager or no UVoice.
// Runs on the caller's thread; the manager's iterator is released before it returns.
std::vector<UVoiceTableEntryV4> ReadUVoiceTable(Osmira4::IOsmira* osmira);

// The row filed under (bank, program), or null.
const UVoiceTableEntryV4* FindUVoiceRow(const std::vector<UVoiceTableEntryV4>& table, std::int32_t bank,
                                        std::int32_t program);

}  // namespace host
