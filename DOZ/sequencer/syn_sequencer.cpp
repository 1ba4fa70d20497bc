/*
 * Lifecycle and small helpers of the sequencer. Construction and the static setting bind an engine
 * and a timeline, then rebuild the work that depends on them: the contour, the scratch reserves,
 * the work storage, the unit tables and the articulation indexes. Start and ResetSequencer return
 * the event decoder and note state to their start values. The two messages and the two plans are
 * used as alternating pairs, so the previous note stays readable while the next one is built.
 * Voices and phonemes are checked here before a note is sung, and the default renderer's real-time
 * stationary placement only fills silence.
 */
#include "sequencer/syn_sequencer.h"

#include <cstring>

#include "sequencer/realtime_renderer.h"
#include "sequencer/unit_choice.h"
#include "timeline/syn_timeline.h"
#include "voicedb/phonetic_dictionary.h"

SynTimingParams SynTimingParams::Defaults() {
  SynTimingParams p;
  // Exactly kCount (23) values in index order: 12 on the first row and 11 on the second, so no
  // entry is left at its zero initializer.
  p.value = {0.1161f, 0.1161f, 0.01161f, 0.1161f, 0.1f, 1.25f,    0.05f,    0.45f, 0.75f, 0.95f, 75.0f, 0.075f,
             0.85f,   0.0025f, 1.0f / 6, 1.0f,    0.5f, 1.0f / 6, 1.0f / 6, 1.0f,  0.5f,  1.0f,  0.5f};
  return p;
}

CSynSequencer::CSynSequencer() {
  ResetSequencer();
  ClearPreloadedParts();
}

CSynSequencer::~CSynSequencer() { ClearPreloadedParts(); }

void CSynSequencer::ApplyStaticSetting(const SynSequencerEngine& e, CSynTimeline* t) {
  // Resetting first touches only decoder and note state; the new engine and timeline are bound
  // afterwards, so everything rebuilt below sees the new binding.
  ResetSequencer();
  engine = e;
  timeline = t;
  // The old contour is dropped before the renderer makes one for the new binding; without a
  // renderer the sequencer keeps no contour.
  contour = SynNoObject<CSynNoteContour>();
  if (renderer != nullptr) renderer->RecreateContour(*this);
  timingParams = SynTimingParams::Defaults();
  // Placement can then append up to these counts without reallocating during a step.
  placementScratchA.reserve(128);
  placementScratchB.reserve(32);
  // The renderers' work storage is made here, so that the first note of a step finds it.
  EnsureChoiceWork(*this);
  // Real-time work storage is made only when the bound timeline is real-time.
  if (timeline != nullptr && timeline->realtime()) synseq::EnsureRealtimeWork(*this);
  // Both rebuilds read the voice table of the engine bound just above.
  BuildUnitTables();
  RebuildArticulationIndexes();
}

void CSynSequencer::Start() {
  ResetSequencer();
  contour = SynNoObject<CSynNoteContour>();
  if (renderer != nullptr) renderer->RecreateContour(*this);
}

void CSynSequencer::ResetSequencer() {
  currentMessage = 0;
  messages[0].Reset();
  messages[1].Reset();
  currentPlan = 0;
  plans[0].Reset();
  plans[1].Reset();
  runningStatus = 0;
  // 0x80 lies outside the 7-bit data range, so it marks that no NRPN group, entry or data MSB has
  // been received yet.
  nrpnGroup = 0x80;
  nrpnEntry = 0x80;
  dataMsb = 0x80;
  phonemeCharLimit = 0;
  phonemeIndex = 0;
  charIndex = 0;
  bendSensitivity = 200.0f;
  lastEndFrame = 0;
  notePreset.Reset();
  fluctuationA.SetEnabled(true);
  fluctuationB.SetEnabled(true);
  fluctuationB.SetTableMode(true);
  realtimeNoteOpen = 0;
  realtimeState.flag = 1;
}

void CSynSequencer::NextPlan() {
  // Only indexes 0 and 1 are used. Advancing makes the other plan current and clears it, so the
  // previous note's plan stays readable through OtherPlan.
  currentPlan = (currentPlan + 1) % 2;
  plans[currentPlan].Reset();
}

CDBSinger* CSynSequencer::FindVoice(std::int32_t bank, std::int32_t program) const {
  // A bank or program outside 0..127 is rejected before the voice table is consulted.
  if (bank < 0 || bank > 127 || program < 0 || program > 127 || engine.voices == nullptr) return nullptr;
  return engine.voices->FindSinger(bank, program);
}

bool CSynSequencer::ValidatePhonemes(const SynNoteMessage& message, const CPhoneticDictionary* dictionary) {
  // A message without phonemes passes even with a null dictionary.
  if (message.phonemeCount == 0) return true;
  if (dictionary == nullptr || dictionary->GetPhonemeCount() <= 0) return false;
  // At most kMaxPhonemes symbols are checked, even when phonemeCount is larger.
  const int count =
      message.phonemeCount < SynNoteMessage::kMaxPhonemes ? message.phonemeCount : SynNoteMessage::kMaxPhonemes;
  for (int i = 0; i < count; ++i) {
    // The symbol slots have no guaranteed terminator; copying into a zeroed buffer one byte longer
    // gives the exact look-up a terminated string.
    char symbol[SynNoteMessage::kSymbolBytes + 1] = {};
    std::memcpy(symbol, message.phonemes[i], SynNoteMessage::kSymbolBytes);
    if (dictionary->FindPhonemeExact(symbol) < 0) return false;
  }
  return true;
}

// --- Renderer defaults ---------------------------------------------------------------------

std::int32_t SynNoteRenderer::PlaceStationaryUnitsRealtime(CSynSequencer& sequencer, std::int32_t count, const char*,
                                                           std::int32_t, std::int32_t) {
  // The default fills `count` frames with one silence note and reports one piece placed; a count
  // of 0 or less places nothing and returns 0.
  if (count <= 0) return 0;
  sequencer.AdvanceFrames(count);
  return 1;
}
