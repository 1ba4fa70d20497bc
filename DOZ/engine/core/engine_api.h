// The behaviour of the seventeen engine exports, one function each, over the process-wide
// EngineLibrary. The exported C functions (doz_exports.cpp) forward here and turn any
// exception into -1. Results are DOZStatus values: 0 (or a slot index), -1, -2.
//
// Locking: the engine mutex (EngineLock, see engine_lock.h) is held only for shared
// changes: the store of Initialize and Terminate, the count of GetVersion, the whole of
// SetUVoiceTable(V4), and in SetStaticSetting the voice-table load and each UVoice the
// sequencer adds. Initialize, SetUVoiceTable(V4) and SetStaticSetting answer -1 when the
// mutex is not taken for their load within 1000 ms.
// Create, Delete, Start, Stop and SetSlotMasterTune take no lock (slots are claimed and
// their states changed atomically); the steps take it only to add a UVoice the table
// lacks (see engine_lock.h); Delete is never refused for contention. One instance must
// not be driven from two threads at once.
#pragma once

#include <cstdint>

#include "engine_library.h"
#include "osmira/doz_records.h"

namespace engine::api {

// `scoreDecoders` makes the decode hook of every instance Create makes (kept from the first
// successful Initialize; null: instances without one).
DOZStatus Initialize(Osmira4::IDBM* dbm, ScoreDecoderFactory scoreDecoders);
void Terminate();
DOZStatus GetVersion(std::uint8_t* major, std::uint8_t* minor, std::uint8_t* revision,
                     std::uint8_t* build, const double* checkValue);
DOZStatus Create(std::uint32_t accessValue);
DOZStatus Delete(std::int32_t slot);
DOZStatus SetStaticSetting(std::int32_t slot, const DOZStaticSetting* setting);
DOZStatus Start(std::int32_t slot);
DOZStatus Stop(std::int32_t slot);
DOZStatus DoStepSynthesis(std::int32_t slot, const DOZEventBlock* events, DOZOutputBuffer* out);
DOZStatus DoExportScore(std::int32_t slot, const DOZEventBlock* events, DOZExportValues* values);
DOZStatus Reset(std::int32_t slot, std::int32_t recreate);
DOZStatus GetState(std::int32_t slot);
DOZStatus SetUVoiceTable(std::uint32_t accessValue, const DSEUVoiceTable* table);
DOZStatus SetUVoiceTableV4(std::uint32_t accessValue, const DSEUVoiceTable* table);
DOZStatus SetDynamicSetting(std::int32_t slot, const DOZDynamicSetting* setting);
DOZStatus SetPreSynthTime(std::int32_t slot);
DOZStatus GetPreSynthTime(std::int32_t slot, std::uint32_t* time);

// Sets a slot's master tune (clamped to 415.3..466.2 Hz); refused for a slot outside
// 0..31, an empty slot or a running one. Only Reset calls it.
DOZStatus SetSlotMasterTune(std::int32_t slot, float hz);

}  // namespace engine::api
