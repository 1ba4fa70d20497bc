// The score event decoder: control-change events carrying non-registered parameter numbers
// (CC 99 group, CC 98 entry, CC 6 data MSB, CC 38 data LSB). Group 0x50 builds note
// messages; the other groups write points of the timeline's control curves.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "sequencer/syn_score_values.h"
#include "sequencer/syn_sequencer.h"
#include "timeline/syn_timeline.h"

namespace {

// Data bytes are 7-bit, so 0x80 and anything above it mark an unset group, entry or data MSB.
constexpr std::uint8_t kNone = 0x80;
constexpr std::uint8_t kNoteGroup = 0x50;
constexpr std::uint8_t kLastCurveGroup = 0x69;
constexpr std::uint8_t kDelayEntry = 1;
constexpr std::uint8_t kValueEntry = 2;
// Entries 19 to 78 carry 60 phoneme-character positions, and phonemeCharLimit can narrow them
// further.
constexpr int kFirstCharEntry = 19;
constexpr int kLastCharEntry = 78;
constexpr int kMaxSymbolChars = SynNoteMessage::kSymbolBytes - 1;  // 15
// A real-time note is closed once the timeline end is fewer than this many frames ahead of the
// step.
constexpr std::int32_t kRealtimeCloseAhead = 80;
// The closing places stationary units over 517 frames, which is the 100-frame lead plus the
// 417-frame ramp.
constexpr std::int32_t kClosingFrames = 517;
constexpr std::int32_t kClosingLead = 100;
constexpr std::int32_t kClosingRamp = 417;

std::int32_t SaturatedFrame(std::int64_t f) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(f, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Preset entries 80..91: the preset slot, the MSB clamp range and the scale.
struct PresetRow {
  // The slot index passed to notePreset.ValueRef. The stored value is clamp(msb, lo, hi) × scale /
  // divisor + offset. Examples: row 90 turns MSB 60 into 60 × 0.02 − 1 = 0.2, row 91 turns 127
  // into 1.0, and row 82's equal bounds always give 0.1.
  int place;
  int lo;
  int hi;
  float scale;
  float offset;
  float divisor;
};
constexpr PresetRow kPresetRows[12] = {
    {5, 0, 60, 5.0f, 0.0f, 1.0f},       // 80
    {9, 8, 40, 0.005f, 0.0f, 1.0f},     // 81
    {7, 20, 20, 0.005f, 0.0f, 1.0f},    // 82
    {11, 28, 120, 0.005f, 0.0f, 1.0f},  // 83
    {14, 10, 60, 0.005f, 0.0f, 1.0f},   // 84
    {18, 0, 50, 5.0f, 0.0f, 1.0f},      // 85
    {21, 5, 30, 5.0f, 0.0f, 1.0f},      // 86
    {24, 5, 30, 5.0f, 0.0f, 1.0f},      // 87
    {29, 0, 0, 0.0f, 0.0f, 1.0f},       // 88: the two step flags
    {31, 0, 100, 0.005f, 0.0f, 1.0f},   // 89
    {32, 0, 100, 0.02f, -1.0f, 1.0f},   // 90
    {33, 0, 127, 1.0f, 0.0f, 127.0f},   // 91
};

// The curve a group 0x55 selector names; -1 for other selectors.
std::int32_t SelectedCurve(std::uint8_t selector) {
  // Group 0x55 entry 2 stores the selector, and later entries write to the curve it names here.
  static constexpr std::pair<std::uint8_t, std::int32_t> kSelectors[] = {
      {0x31, CurveTimbre18},      {0x32, CurveTimbre19},       {0x33, CurveTimbre20}, {0x34, CurveContourShape},
      {0x35, CurveContourSwitch}, {0x36, CurveSecondVoiceMix}, {0x37, CurveGrowl},    {0x70, CurveTimbre34}};
  for (const auto& [code, curve] : kSelectors) {
    if (code == selector) return curve;
  }
  return -1;
}

}  // namespace

bool CSynSequencer::Realtime() const { return timeline != nullptr && timeline->realtime(); }

// Milliseconds become frames at sampleRate / blockSize frames per second, rounded. Example at
// 44100 Hz with 256-sample blocks: 100 ms is 17.2, so 17 frames. Zero, negative and NaN give 0,
// and the upper test keeps the cast in range.
std::uint32_t CSynSequencer::MsToFrames(float ms) const {
  const float frames = ms * 0.001f * engine.sampleRate / engine.blockSize;
  if (!(frames > 0.0f)) return 0;
  if (frames >= 4294967295.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(std::round(frames));
}

// Unlike MsToFrames this floors. Example at 44100 Hz with 256-sample blocks: 2000 ms is 344.53, so
// 344 frames.
std::int32_t CSynSequencer::DurationFrames(float ms) const {
  const float frames = ms / 1000.0f * engine.sampleRate / engine.blockSize;
  if (!(frames > 0.0f)) return 0;
  if (frames >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::floor(frames));
}

std::int32_t CSynSequencer::DelayedFrame(std::int32_t stepFrame) const {
  // Summed in 64 bits and clamped, so a large delay near the end of the range cannot wrap.
  return SaturatedFrame(std::int64_t{stepFrame} + MsToFrames(static_cast<float>(pointDelayMs)));
}

std::int32_t CSynSequencer::RuleRFrame(std::int32_t stepFrame) const {
  // In real time, points land on the step frame itself; otherwise they are delayed by the point
  // delay.
  return Realtime() ? stepFrame : DelayedFrame(stepFrame);
}

// --- Event loop ----------------------------------------------------------------------------

void CSynSequencer::WritePoint(std::int32_t stepFrame, std::int32_t curve, std::int32_t frame, float value) {
  // Points beyond the frames the timeline holds ahead of the step are dropped, like notes.
  if (std::int64_t{frame} > std::int64_t{stepFrame} + timeline->frameCapacity() / kWindowDivisor) return;
  timeline->SetCurvePoint(curve, frame, value);
}

// Running status applies: a data byte in the status field reuses the last status, and events
// before any status are skipped. Only controller messages, on any channel, are decoded.
void CSynSequencer::DecodeEvents(std::int32_t stepFrame, const DOZEventBlock& events) {
  if (timeline == nullptr) return;
  if (events.events != nullptr && events.count > 0) {
    for (std::int32_t i = 0; i < events.count; ++i) {
      const DOZEvent& ev = events.events[i];
      std::uint8_t status = ev.status;
      if (status < 0x80) {
        if (runningStatus < 0x80) continue;
        status = runningStatus;
      }
      runningStatus = status;
      if ((status & 0xF0) != 0xB0) continue;
      // MIDI data bytes are 7-bit: anything else is not a controller or value.
      if (ev.data1 >= 0x80 || ev.data2 >= 0x80) continue;
      DecodeControl(stepFrame, ev.data1, ev.data2);
    }
  }

  // An open real-time note is closed once the timeline end is fewer than kRealtimeCloseAhead
  // frames past the step.
  if (Realtime() && realtimeNoteOpen != 0 && std::int64_t{timeline->GetEndFrame()} - stepFrame < kRealtimeCloseAhead) {
    CloseRealtimeNote(stepFrame);
  }

  if (stepFrame == timeline->GetEndFrame()) AdvanceFrames(1);
}

// CC 99 selects a group and clears the entry, and CC 98 sets the entry. CC 6 stores the MSB and
// dispatches, and CC 38 combines it with the LSB. dataMsb is kept across entries, so a CC 38 with
// no CC 6 of its own uses the last MSB received.
void CSynSequencer::DecodeControl(std::int32_t stepFrame, std::uint8_t controller, std::uint8_t value) {
  switch (controller) {
    case 99:
      nrpnGroup = value;
      nrpnEntry = kNone;
      return;
    case 98:
      if (nrpnGroup < kNone) nrpnEntry = value;
      return;
    case 6:
      if (nrpnEntry >= kNone) return;
      dataMsb = value;
      if (nrpnGroup == kNoteGroup) {
        OnNoteData(stepFrame, value);
      } else if (nrpnGroup > kNoteGroup && nrpnGroup <= kLastCurveGroup) {
        OnCurveData(stepFrame, value);
      }
      return;
    case 38:
      if (nrpnEntry >= kNone || dataMsb >= kNone) return;
      // The delay entry works in every group. Example: MSB 1 with LSB 16 gives a point delay of
      // 144 ms.
      if (nrpnEntry == kDelayEntry) {
        pointDelayMs = static_cast<std::uint16_t>(dataMsb * 128 + value);
      } else if (nrpnGroup == kNoteGroup) {
        OnNoteDataLsb(stepFrame, value);
      } else if (nrpnGroup > kNoteGroup && nrpnGroup <= kLastCurveGroup) {
        OnCurveDataLsb(stepFrame, value);
      }
      return;
    default:
      return;
  }
}

// --- Curve groups --------------------------------------------------------------------------

void CSynSequencer::OnCurveData(std::int32_t stepFrame, std::uint8_t msb) {
  const float v7 = SynVal7(msb);
  // For group 0x55, entry 2 stores the selector, entry 3 writes v7 and any higher entry writes 0.
  if (nrpnGroup == 0x55 && nrpnEntry >= 2) {
    if (nrpnEntry == 2) {
      subCurveSelector = msb;
      return;
    }
    const std::int32_t curve = SelectedCurve(subCurveSelector);
    if (curve < 0) return;
    // The contour curves are not written in real time.
    if ((curve == CurveContourShape || curve == CurveContourSwitch) && Realtime()) return;
    WritePoint(stepFrame, curve, RuleRFrame(stepFrame), nrpnEntry == 3 ? v7 : 0.0f);
    return;
  }
  if (nrpnEntry != kValueEntry) return;
  switch (nrpnGroup) {
    case 0x53:
      // Program and bank points go at the step frame itself, without the point delay.
      WritePoint(stepFrame, CurveVoiceProgram, stepFrame, static_cast<float>(msb));
      break;
    case 0x60:
      WritePoint(stepFrame, CurveVoiceBank, stepFrame, static_cast<float>(msb));
      break;
    case 0x61:
      WritePoint(stepFrame, CurveCtrl61, RuleRFrame(stepFrame), 2.0f * v7);
      break;
    case 0x62:
      WritePoint(stepFrame, CurveCtrl62, RuleRFrame(stepFrame), 2.0f * v7 - 1.0f);
      break;
    case 0x63:
      WritePoint(stepFrame, CurveDynamics, RuleRFrame(stepFrame), v7);
      break;
    case 0x64: {
      // Zero stays zero, values below 0.5 get 0.5 added and the rest are doubled. Examples: 0.25
      // gives 0.75 and 0.75 gives 1.5; both branches give 1.0 at 0.5.
      const float rate = v7 == 0.0f ? 0.0f : (v7 < 0.5f ? v7 + 0.5f : 2.0f * v7);
      WritePoint(stepFrame, CurveVibratoRate, DelayedFrame(stepFrame), rate);
      break;
    }
    case 0x65:
      WritePoint(stepFrame, CurveVibratoDepth, DelayedFrame(stepFrame), 2.0f * v7);
      break;
    default:
      break;
  }
}

void CSynSequencer::OnCurveDataLsb(std::int32_t stepFrame, std::uint8_t lsb) {
  if (nrpnEntry != kValueEntry) return;
  // The 14-bit value, from 0 to 16383.
  const std::uint32_t value14 = std::uint32_t{dataMsb} * 128 + lsb;
  switch (nrpnGroup) {
    case 0x54:
      // A SynVal14 of 0.5 gives no bend; the span scales with the sensitivity in force when the
      // point is written.
      WritePoint(stepFrame, CurvePitchBend, RuleRFrame(stepFrame), (SynVal14(value14) - 0.5f) * 2.0f * bendSensitivity);
      break;
    case 0x67:
      // Integer division by 128 keeps only the MSB, so MSB 2 gives 200 whatever the LSB. Points
      // written earlier keep their old scale.
      bendSensitivity = static_cast<float>(value14 / 128) * 100.0f;
      break;
    case 0x68:
      WritePoint(stepFrame, CurvePitchBendRaw, RuleRFrame(stepFrame),
                 static_cast<float>(static_cast<std::int32_t>(value14) - 8192));
      break;
    case 0x69:
      WritePoint(stepFrame, CurveCtrl69, RuleRFrame(stepFrame), SynVal14(value14));
      break;
    default:
      break;
  }
}

// --- Note group ----------------------------------------------------------------------------

std::uint8_t CSynSequencer::OnNoteData(std::int32_t stepFrame, std::uint8_t msb) {
  SynNoteMessage& m = CurrentMessage();
  const int entry = nrpnEntry;
  if (entry == 2) {
    // Cents relative to note 69: note 60 gives −900.
    m.pitchCents = static_cast<float>((static_cast<int>(msb) - 69) * 100);
  } else if (entry == 3) {
    m.velocity = SynVal7(msb);
    // Outside real time, dynamics come from the curve default, not from the velocity.
    m.dynamics = Realtime() ? SynVal7(msb) : timeline->GetCurveDefault(CurveDynamics);
  } else if (entry == 18) {
    if (msb >= 1 && msb <= 107) phonemeCharLimit = msb;
  } else if (entry >= kFirstCharEntry && entry <= kLastCharEntry) {
    // Characters count from entry 19 and are accepted only below the limit. The limit is 0 after
    // each end of note, so no character is taken until entry 18 sets it.
    if (entry - kFirstCharEntry < phonemeCharLimit) ReceivePhonemeChar(msb);
  } else if (entry >= 80 && entry <= 91) {
    OnPresetEntry(static_cast<std::uint8_t>(entry), msb);
  } else if (entry == 127) {
    if (msb == 0 || msb == 127) EndNote(stepFrame);
  }
  return 0;
}

bool CSynSequencer::OnNoteDataLsb(std::int32_t stepFrame, std::uint8_t lsb) {
  SynNoteMessage& m = CurrentMessage();
  const int entry = nrpnEntry;
  if (entry == 4) {
    m.startFrame = DelayedFrame(stepFrame);
    // Real-time notes get a fixed 2000 ms; otherwise the duration is MSB × 128 + LSB milliseconds.
    const float ms = Realtime() ? 2000.0f : static_cast<float>(std::uint32_t{dataMsb} * 128 + lsb);
    m.durationFrames = DurationFrames(ms);
    return true;
  }
  if (entry == 12) {
    const std::int32_t f = DelayedFrame(stepFrame);
    WritePoint(stepFrame, CurveVibratoKey1, f, static_cast<float>(dataMsb));
    WritePoint(stepFrame, CurveVibratoKey2, f, static_cast<float>(lsb));
    return true;
  }
  if (entry == 13) {
    WritePoint(stepFrame, CurveVibratoPresetId, DelayedFrame(stepFrame), static_cast<float>(dataMsb));
    return true;
  }
  if (entry >= kFirstCharEntry && entry <= kLastCharEntry) {
    if (entry - kFirstCharEntry < phonemeCharLimit) SplitPhoneme(lsb);
    return true;
  }
  // False for entries whose LSB has no meaning here.
  return false;
}

void CSynSequencer::OnPresetEntry(std::uint8_t entry, std::uint8_t msb) {
  const PresetRow& row = kPresetRows[entry - 80];
  if (entry == 88) {
    // Bit 0 is the up-step flag and bit 1 the down-step flag; values above 3 leave both unchanged.
    if (msb > 3) return;
    notePreset.upStepFlag = msb & 1;
    notePreset.downStepFlag = (msb >> 1) & 1;
    return;
  }
  const int clamped = std::clamp<int>(msb, row.lo, row.hi);
  const float value = static_cast<float>(clamped) * row.scale / row.divisor + row.offset;
  notePreset.ValueRef(row.place) = static_cast<double>(value);
}

// Phoneme symbols arrive one character per entry; the CC 38 after the first character of
// each symbol splits the symbols. A symbol keeps at most 15 characters; position 15 holds
// a character only until it is known whether it starts the next symbol (its CC 38) or is
// surplus (dropped when the symbol is terminated).
void CSynSequencer::ReceivePhonemeChar(std::uint8_t msb) {
  if (phonemeIndex < 0 || phonemeIndex >= SynNoteMessage::kMaxPhonemes) return;
  if (charIndex > kMaxSymbolChars) return;
  CurrentMessage().phonemes[phonemeIndex][charIndex] = static_cast<char>(msb);
  ++charIndex;
}

void CSynSequencer::SplitPhoneme(std::uint8_t lsb) {
  if (phonemeIndex < 0 || phonemeIndex >= SynNoteMessage::kMaxPhonemes) return;
  SynNoteMessage& m = CurrentMessage();
  // The first character of the first symbol starts symbol 0 and does not split. Any later CC 38
  // moves the character just received into the next symbol. Example: k, CC 38, a, i, CC 38 leaves
  // "ka" in symbol 0 and starts symbol 1 with "i".
  if (charIndex > 0 && !(phonemeIndex == 0 && charIndex == 1)) {
    if (phonemeIndex + 1 >= SynNoteMessage::kMaxPhonemes) {
      // A 17th symbol: its first character and its value are dropped.
      m.phonemes[phonemeIndex][charIndex - 1] = '\0';
      --charIndex;
      return;
    }
    char* symbol = m.phonemes[phonemeIndex];
    const char moved = symbol[charIndex - 1];
    symbol[charIndex - 1] = '\0';
    ++phonemeIndex;
    char* next = m.phonemes[phonemeIndex];
    std::memset(next, 0, SynNoteMessage::kSymbolBytes);
    next[0] = moved;
    charIndex = 1;
  }
  // The count grows only once a character has arrived.
  if (charIndex > 0) m.phonemeCount = static_cast<std::uint8_t>(phonemeIndex + 1);
  // The value belongs to the symbol now open; a later CC 38 for the same symbol overwrites it.
  m.phonemeValues[phonemeIndex] = lsb;
}

// --- End of note ---------------------------------------------------------------------------

std::int32_t CSynSequencer::TimelineNotesNeeded(const SynNoteMessage& message) const {
  // Estimates the timeline notes a message may append: the allowance, plus one per minimum
  // stationary length of the span, plus one. Example: a span of 100 frames with a minimum of 10
  // gives the allowance plus 11.
  const double period = engine.framePeriod > 0.0 ? engine.framePeriod : 256.0 / 44100.0;
  const std::int64_t minStationary =
      std::max<std::int64_t>(1, std::llround(static_cast<double>(timingParams[1]) / period));
  const std::int64_t from = timeline != nullptr ? timeline->GetEndFrame() : 0;
  // The span runs from the earlier of the timeline end and the note start up to the note's end.
  const std::int64_t span =
      std::max<std::int64_t>(0, message.EndFrame() - std::min<std::int64_t>(from, message.startFrame));
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(kNoteUnitAllowance + span / minStationary + 1, std::numeric_limits<std::int32_t>::max()));
}

bool CSynSequencer::NoteFitsWindow(std::int32_t stepFrame, const SynNoteMessage& message) const {
  if (timeline == nullptr) return false;
  const std::int32_t capacity = timeline->frameCapacity();
  if (capacity <= 0 || message.startFrame < 0 || message.durationFrames < 1) return false;
  if (message.EndFrame() > std::int64_t{stepFrame} + capacity / kWindowDivisor) return false;
  const CSynTimeline::NoteRing& notes = timeline->notes();
  if (!notes.sized()) return false;
  // The real-time ring of 32 notes is rewritten continuously by design; only the normal
  // ring keeps the planned future.
  if (timeline->realtime()) return true;
  // The number of oldest notes that must go to make room, never more than the ring holds.
  const std::int64_t evicted = std::min<std::int64_t>(
      notes.count(), std::int64_t{notes.count()} + TimelineNotesNeeded(message) - notes.capacity());
  if (evicted <= 0) return true;
  // Notes are in frame order: the newest one to be evicted must end by the step.
  return notes.At(static_cast<std::int32_t>(evicted - 1)).endFrame <= stepFrame;
}

void CSynSequencer::EndNote(std::int32_t stepFrame) {
  SynNoteMessage& current = CurrentMessage();
  if (current.IsComplete()) {
    // Zeroing from position 15 at most drops a character held at position 15 that never started a
    // next symbol.
    const int end = std::min<int>(charIndex, kMaxSymbolChars);
    if (phonemeIndex >= 0 && phonemeIndex < SynNoteMessage::kMaxPhonemes) {
      std::memset(current.phonemes[phonemeIndex] + end, 0, SynNoteMessage::kSymbolBytes - end);
    }
    SynNoteMessage& previous = OtherMessage();
    if (NoteFitsWindow(stepFrame, current) && renderer != nullptr) {
      if (Realtime()) {
        renderer->RenderNoteRealtime(*this, stepFrame, current, previous);
      } else {
        renderer->RenderNote(*this, stepFrame, current, previous);
      }
      // When a gap separates the notes, the vibrato curves are also reset where the previous note
      // ends.
      if (previous.startFrame >= 0 && previous.durationFrames >= 0 && previous.EndFrame() < current.startFrame) {
        const std::int32_t previousEnd = SaturatedFrame(previous.EndFrame());
        timeline->ResetCurveAt(CurveVibratoDepth, previousEnd);
        timeline->ResetCurveAt(CurveVibratoRate, previousEnd);
      }
      timeline->ResetCurveAt(CurveVibratoDepth, current.startFrame);
      timeline->ResetCurveAt(CurveVibratoRate, current.startFrame);
    }
    // Otherwise the note is dropped: it would write outside the frames the timeline can
    // hold ahead of the step, or evict frames about to play (or there is no renderer).
  }
  // A skipped real-time plan keeps the message, plan, preset and symbol state, so the next end of
  // note works on them again.
  if (Realtime() && CurrentPlan().skipped != 0) return;
  AdvanceMessage();
  CurrentMessage().Reset();
  NextPlan();
  notePreset.Reset();
  phonemeCharLimit = 0;
  phonemeIndex = 0;
  charIndex = 0;
}

// Ramps the controls from the last frame to a segment 100 frames past the end, then draws the
// closing over the following 417 frames. It then places 517 frames of stationary units for the
// previous note's sustained phoneme with that note's voice.
void CSynSequencer::CloseRealtimeNote(std::int32_t stepFrame) {
  if (renderer == nullptr) return;
  const std::int32_t end = timeline->GetEndFrame();
  const float level = timeline->GetControl(end - 1)[SynControlRecord::kLevel];
  const SynNoteMessage& previous = OtherMessage();
  SynContourSegment segment;
  const std::int32_t a = SaturatedFrame(std::int64_t{end} + kClosingLead);
  segment.frames[0][0] = segment.frames[0][1] = a;
  segment.frames[1][0] = segment.frames[1][1] = a;
  segment.pitchCents = previous.pitchCents;
  segment.level = level;
  // Dynamics from 0 to 1 become 0 to 127, and NaN becomes 0.
  segment.dynamics =
      std::isnan(previous.dynamics) ? 0 : static_cast<std::int32_t>(std::lround(previous.dynamics * 127.0f));
  renderer->RampControls(*this, end - 1, segment);
  const std::int32_t b = SaturatedFrame(std::int64_t{a} + kClosingRamp);
  segment.frames[0][0] = segment.frames[1][0] = a;
  segment.frames[0][1] = segment.frames[1][1] = b;
  renderer->DrawClosing(*this, end - 1, segment, 1, 0.8f);
  const SynNotePlan& otherPlan = OtherPlan();
  const char* phoneme = "";
  if (otherPlan.sustainIndex >= 0 && otherPlan.sustainIndex < SynNoteMessage::kMaxPhonemes) {
    phoneme = previous.phonemes[otherPlan.sustainIndex];
  }
  // At most 16 bytes are copied into a zeroed 17-byte buffer, so the name stays terminated even
  // when the symbol fills every byte.
  char name[SynNoteMessage::kSymbolBytes + 1] = {};
  std::memcpy(name, phoneme, strnlen(phoneme, SynNoteMessage::kSymbolBytes));
  const std::int32_t placed =
      renderer->PlaceStationaryUnitsRealtime(*this, kClosingFrames, name, otherPlan.voiceBank, otherPlan.voiceProgram);
  CurrentPlan().placedUnits += placed;
  lastEndFrame = timeline->GetEndFrame();
  // The previous message now records the closing's frame count as its duration.
  OtherMessage().durationFrames = kClosingFrames;
  (void)stepFrame;
}
