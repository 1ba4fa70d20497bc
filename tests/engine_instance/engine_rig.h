// An engine instance on the synthetic singer, configured and started, for the engine
// tests: the voice table over a stand-in voice database manager (the synthetic singer as
// UVoice bank 0, program 0), and helpers that place notes on the timeline through the
// timeline's own operations, as the score sequencer would.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fake_dbm.h"
#include "platform/wide.h"
#include "syn_engine.h"
#include "timeline/syn_timeline.h"
#include "voice/uvoice_table.h"

class CDBSinger;
class CDBDataPhUPart;

namespace enginetest {

// Writes the synthetic singer ("voice"), its second singer ("voice2") and the expression
// library ("exp") once per program into a temporary folder and registers the engine's
// chunk classes.
const std::string& SyntheticLibraryFolder();
// A manager with the synthetic singer as "SYNTH1" and the expression library with one
// vibrato preset (id 0, named `preset`).
void AddSyntheticLibraries(FakeDBM& dbm, const char* preset = "Normal");

// Index of a phoneme of the synthetic singer.
std::int32_t Phoneme(const char* name);

struct NoteSpec {
  const CDBDataPhUPart* part = nullptr;  // null: a silence note
  std::int32_t frames = 10;
  std::int32_t first = -1;
  std::int32_t second = -1;
  float pitch = -700.0f;     // cents, written to control 0 and 4
  float level = 0.5f;        // control 1
  std::int32_t offset = 2;   // unit frame of the note's first frame
  std::int32_t bank = 0;
  std::int32_t program = 0;
};

class EngineRig {
 public:
  // Configured (mode 1) and started unless `start` is false; the expression library's
  // vibrato preset 0 is named `preset`. With `secondSinger` the manager also lists the
  // second singer as "SYNTH2" (voice-library index 1; no UVoice sings it).
  explicit EngineRig(bool start = true, const char* preset = "Normal", bool secondSinger = false);
  ~EngineRig();

  CSynEngine& engine() { return *engine_; }
  CSynTimeline& timeline() { return *engine_->timeline(); }
  CUVoiceTable& table() { return table_; }
  FakeDBM& dbm() { return dbm_; }
  CDBSinger* singer() const;
  const CDBDataPhUPart* Stationary(const char* phoneme, float pitch) const;
  const CDBDataPhUPart* Articulation(const char* a, const char* b, float pitch) const;

  // Appends a note; positions, controls and the note's fields are set.
  SynTimelineNote& Place(const NoteSpec& spec);
  // A sustained "a" at -700 cents for `frames` frames with dynamics 0.8.
  SynTimelineNote& PlaceSustainedA(std::int32_t frames);
  // Steps `frames` frames and returns the samples.
  std::vector<std::int16_t> Render(std::int32_t frames);

 private:
  FakeDBM dbm_;
  CUVoiceTable table_;
  std::unique_ptr<CSynEngine> engine_;
};

// The host's 64-byte row for bank, program and a voice-library id.
UVoiceTableEntry HostRow(std::int32_t bank, std::int32_t program, const char* id);

// Brings up the process's engine entry points as the API does at start-up, on `dbm` with
// the real sequencer's score decoder and a host table naming SYNTH1 as UVoice 0/0: true
// when every call succeeded. Once per process (the entry points are process-wide); the
// caller keeps `dbm` alive for the rest of the process.
bool InitialiseEngineApi(FakeDBM& dbm);
// A stand-in manager holding the synthetic libraries, made on first use and kept for the
// process (the engine entry points keep using the manager they were given).
FakeDBM& SyntheticManager();

}  // namespace enginetest
