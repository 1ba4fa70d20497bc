// CSynNoteContour: draws the expressive pitch and level contour of every note into the
// control records of the timeline. The sequencer's note renderer owns one per engine
// instance (re-created at every static setting and start) and hands it each note.
//
// Library: doz_contour; include as "contour/note_contour.h".
//
// Outputs (timeline control records, frames indexed as the timeline does):
//   kPitch      (value 0): sung pitch, cents re 440 Hz;
//   kLevel      (value 1): level factor 0..1 (the note's level is about 0.5);
//   kScorePitch (value 4): the note's written pitch, flat, cents.
// Inputs: a note segment (SynNoteSegment: frames, written pitch in cents, level 0..1,
// accent 0..127), the note's contour preset (SynPresetRecord, value k = Value(k)), the
// timeline curves CurveContourShape (16) and CurveContourSwitch (17) at the note's start
// frame. Times inside a segment are seconds; a time t is frame floor(t / period + 0.5).
//
// Randomness: every variation is one draw F(m, d) = m + d x (next fluctuation table value)
// from the contour's own SynFluctuation in table mode, walked from the start of its table
// when the contour is made. The number and order of the draws of each note are part of
// the output: the same notes give the same contour, bit for bit.
//
// The contour keeps the previous note (segment and preset) so that the next note can
// shape the transition into it and shorten or lengthen its tail; DrawNote with `advance`
// makes the note just drawn the previous one.
//
// Ownership: the contour owns its fluctuation source, segment and preset copies and
// message copies; the timeline and the singers' shape envelopes are borrowed (the
// timeline must outlive the contour).
// Threads: called on the thread that decodes events, without a lock; the contour locks
// nothing. Allocation: none after construction.
#pragma once

#include <cstdint>

#include "timeline/syn_fluctuation.h"
#include "voicedb/syn_preset_record.h"

class CDBSinger;
class CEnvelope;
class CSynTimeline;
struct SynTimelineNote;

// A note segment: written by the note renderer (fields up to `accent`), its times and
// offsets completed by DrawNote. Frames are absolute frame numbers, times seconds, pitch
// offsets cents.
struct SynNoteSegment {
  std::uint32_t firstField = 0;       // not read by the contour
  std::uint32_t releaseEndFrame = 0;  // end of the level release
  std::uint32_t startFrame = 0;
  std::uint32_t endFrame = 0;         // exclusive
  float pitch = 0.0f;                 // written pitch, cents
  float level = 0.0f;                 // 0..1
  std::uint32_t accent = 64;          // 0..127, 64 neutral
  std::uint32_t reserved = 0;
  double s0 = 0.0;  // start time
  double tA = 0.0;  // transition start
  double tE = 0.0;  // end time
  double D = 0.0;   // duration
  double a = 0.0;   // transition length
  double b = 0.0;   // settle length
  double c = 0.0;   // hold length
  double r = 0.0;   // tail length, shaped by the next note
  double o1 = 0.0;  // pitch offset at the end of the transition
  double o2 = 0.0;  // at the end of the settle phase
  double o3 = 0.0;  // at the end of the hold phase
  double h = 0.0;   // overshoot depth
};
static_assert(sizeof(SynNoteSegment) == 128);

// What ShapeVoicedConsonant reads of the sequencer's note message: start frame, duration
// in frames, pitch in cents and the phoneme names in slots of 16 bytes (NUL-terminated).
struct SynContourMessage {
  static constexpr std::int32_t kMaxPhonemes = 20;
  std::uint32_t startFrame = 0;
  std::uint32_t duration = 0;
  float pitch = 0.0f;
  char phonemes[kMaxPhonemes][16] = {};
};

class CSynNoteContour {
 public:
  // Frames after a note's end that still get its written pitch.
  static constexpr std::int32_t kScorePitchLead = 40;

  // `period`: seconds per frame (256 / 44100 at the engine's setting). The timeline is
  // borrowed.
  CSynNoteContour(double period, CSynTimeline* timeline);
  ~CSynNoteContour() = default;
  CSynNoteContour(const CSynNoteContour&) = delete;
  CSynNoteContour& operator=(const CSynNoteContour&) = delete;

  // Draws one note from `firstWritable` (the first frame not yet played) on: pitch and
  // level of this note, the transition from the previous note and the redrawn end of the
  // previous note. `noShapes` drops the release bends and the level tail shape (the
  // real-time renderer); `advance` makes this note the previous one of the next call.
  void DrawNote(std::int32_t firstWritable, const SynNoteSegment& segment, const SynPresetRecord& preset,
                bool noShapes, bool advance);

  // At the end of a note ending in voiced consonants (classes "VoicedAffricates",
  // "VoicedFricatives", "VoicedPlosives" of the singer's groups) bends the pitch over the
  // consonant's timeline note by the class's shape envelope. `phonemeCount` names the
  // message's phonemes, `minimumGap` the frames of a gap that separates notes,
  // `currentNote` the timeline note where the search begins; `toggle` flips the message
  // buffers first.
  void ShapeVoicedConsonant(const SynContourMessage& message, std::int32_t phonemeCount, std::int32_t minimumGap,
                            const CDBSinger* singer, const SynTimelineNote* currentNote, bool toggle);

  // Closes the note before a rest at frame n: the previous segment becomes a closing one
  // and frames [G.start, G.end) get G's pitch and its level (with `ramp`, a ramp from the
  // level at G.start to that level x factor).
  void DrawClosing(std::int32_t n, const SynNoteSegment& segment, bool ramp, float factor);
  // When 0 <= a < G.start, frames a..G.start move linearly from their values at frame a to
  // G's pitch and level (from G's values when frame a has no pitch).
  void RampControls(std::int32_t a, const SynNoteSegment& segment);

  // Shape envelope of class 0 ("VoicedAffricates"), 1 ("VoicedFricatives") or 2
  // ("VoicedPlosives") of the singer's phoneme groups, cached per class and singer; null
  // for another class or a missing group. Borrowed from the singer.
  const CEnvelope* GetVoicedConsonantShape(std::int32_t cls, const CDBSinger* singer);
  // The voiced-consonant class (0..2) of a phoneme in the singer's groups, or -1.
  static std::int32_t ClassifyVoicedConsonant(const char* phoneme, const CDBSinger* singer);

  // --- state ---
  double period() const { return period_; }
  bool hasPreviousNote() const { return hasPrevious_ != 0; }
  std::uint32_t flatMode() const { return flat_; }
  const SynNoteSegment& CurrentSegment() const { return segments_[segmentIndex_]; }
  const SynNoteSegment& OtherSegment() const { return segments_[segmentIndex_ ^ 1]; }
  const SynPresetRecord& CurrentPreset() const { return presets_[presetIndex_]; }
  const SynPresetRecord& OtherPreset() const { return presets_[presetIndex_ ^ 1]; }
  void ToggleSegment() { segmentIndex_ ^= 1; }
  void TogglePreset() { presetIndex_ ^= 1; }
  // Fluctuation draws made so far (each F(m, d) is one).
  std::uint32_t drawCount() const { return draws_; }
  const SynFluctuation& fluctuation() const { return fluctuation_; }

  // Frame of a time: floor(t / period + 0.5), saturated; NaN gives 0.
  std::int32_t FrameOf(double t) const;

 private:
  float Draw(double mean, double depth);
  float& Pitch(std::int32_t frame);
  float& Level(std::int32_t frame);
  // Frames [i0, i1) of control value `which` from v0 towards v1 (i1 exclusive), linear.
  void Ramp(int which, std::int32_t i0, std::int32_t i1, double v0, double v1);
  // The number of frames of [i0, i1) that are written (bounded by the ring's capacity).
  std::int32_t Span(std::int32_t i0, std::int32_t i1) const;

  void RedrawPreviousHold(SynNoteSegment& P, std::int32_t firstWritable, bool noShapes);
  void DrawLevel(const SynNoteSegment& G, const SynNoteSegment* P, const SynPresetRecord& preset, bool separated,
                 bool noShapes);

  double period_;
  SynFluctuation fluctuation_;
  CSynTimeline* timeline_;
  std::uint32_t hasPrevious_ = 0;
  SynNoteSegment segments_[2];
  std::uint16_t segmentIndex_ = 0;
  SynPresetRecord presets_[2];
  std::uint16_t presetIndex_ = 0;
  struct ShapeSlot {
    const CDBSinger* singer = nullptr;
    const CEnvelope* envelope = nullptr;
  };
  ShapeSlot shapes_[3];
  SynContourMessage messages_[2];
  std::uint16_t messageIndex_ = 0;
  std::uint32_t flat_ = 0;
  std::uint32_t draws_ = 0;
};
