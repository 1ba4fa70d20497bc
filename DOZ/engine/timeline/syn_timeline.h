// CSynTimeline: the per-frame control state of one engine instance.
//
// Everything the score decoder and the note renderers decide about the future is written
// here frame by frame, and the engine's frame stages read it back when the frame is played.
// Four kinds of data live in fixed-size rings allocated when a static setting is applied
// (Init) and when the mode is selected (SetMode):
//   - frame records and control records, one per frame, indexed by frame modulo capacity;
//   - the note ring of timeline notes (640 in normal mode, 32 in real-time mode);
//   - 23 control curves of (frame, value) points read as step functions, each with a
//     static default.
// It also keeps the real-time lyric block, settings and controls.
//
// Ownership: the engine instance owns its timeline; references and iterators handed out
// point into the timeline's rings and stay valid until the next Init or SetMode.
// Threads: used only on the thread that drives the engine instance; no lock, no atomics.
// Allocation: only Init and SetMode allocate (and report std::bad_alloc, leaving the ring
// being sized unsized); per-frame reads and writes never allocate. The frame, control and
// curve storage takes memory only where it is written (a short score costs little).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "timeline/syn_curve_id.h"
#include "timeline/syn_lazy_records.h"
#include "timeline/syn_lyric_entry.h"
#include "timeline/syn_ring.h"
#include "timeline/syn_timeline_records.h"

// Frees the zero-filled block of a note ring's work blocks.
struct SynNoteWorkRelease {
  std::size_t bytes = 0;
  void operator()(float* block) const noexcept;
};

class CSynTimeline {
 public:
  using NoteRing = SynRing<SynTimelineNote>;
  using CurveRing = SynRing<SynCurvePoint>;
  using NoteIterator = NoteRing::Iterator;

  static constexpr std::int32_t kNormalNoteCapacity = 640;
  static constexpr std::int32_t kRealtimeNoteCapacity = 32;
  static constexpr std::int32_t kRealtimeCurveCapacity = 32;
  static constexpr std::int32_t kInitialCurveCapacity = 4096;
  static constexpr std::int32_t kMaxLyricEntries = 640;
  // Upper bound of the frame capacity (about 6.6 hours of frames at 44,100 Hz), so absurd
  // sizing arguments cannot ask for unbounded memory.
  static constexpr std::int32_t kMaxFrameCapacity = 1 << 22;

  CSynTimeline();
  ~CSynTimeline() = default;
  CSynTimeline(const CSynTimeline&) = delete;
  CSynTimeline& operator=(const CSynTimeline&) = delete;

  // --- Sizing and modes -------------------------------------------------------------------

  // Frame capacity for a + b samples in blocks of `block` samples:
  // 2 x ceil(float(a + b) / float(block)) + 1, in single precision, kept within
  // [1, kMaxFrameCapacity] (a block below 1 counts as 1).
  static std::int32_t ComputeFrameCapacity(std::int32_t a, std::int32_t b, std::int32_t block);

  // Sizes every ring for a + b samples (the engine passes 5 s and 30.2 s of samples),
  // resets the timeline and restores the real-time data and the lyric block. Keeps the
  // real-time flag. Throws std::bad_alloc (the ring being sized is left unsized).
  void Init(std::int32_t a, std::int32_t b, std::int32_t block);
  // Selects normal (false) or real-time (true) mode: sets the flag, resets, and resizes the
  // note ring (640 or 32) and every curve ring (the curve capacity or 32). Throws
  // std::bad_alloc like Init.
  void SetMode(bool realtime);
  // Clears the frame, control, note and curve contents; outside real-time mode also
  // restores the curve defaults. Keeps all storage.
  void Reset();

  bool realtime() const { return realtime_ != 0; }
  std::int32_t frameCapacity() const { return frameCapacity_; }
  std::int32_t curveCapacity() const { return curveCapacity_; }
  const NoteRing& notes() const { return notes_; }
  // The point ring of a curve; null for an id outside 0..22.
  const CurveRing* curve(std::int32_t id) const;

  // Slot of frame or index f in a ring of `slots` slots (slots > 0), always in [0, slots):
  // -1 gives slots - 1, -slots gives 0.
  static std::int32_t WrapIndex(std::int32_t f, std::int32_t slots) { return SynWrapIndex(f, slots); }
  // ceil(x) as an integer, saturated at the i32 range (NaN gives 0).
  static std::int32_t CeilToInt(float x);
  // The nearest integer, halves away from zero, saturated at the i32 range (NaN gives 0).
  static std::int32_t RoundToInt(double x);

  // --- Per-frame records ------------------------------------------------------------------

  // The record of `frame`, wrapped modulo the frame capacity (-1 is the last slot). Before
  // the timeline is sized, an empty scratch record (reset on every such call) is returned.
  SynFrameRecord& GetFrame(std::int32_t frame);
  SynControlRecord& GetControl(std::int32_t frame);
  // Sets a frame's note and clears its residual-gain flag.
  void SetFrameNote(std::int32_t frame, SynTimelineNote* note);

  // --- Notes ------------------------------------------------------------------------------

  // End frame of the newest note (the first frame not yet planned); 0 without notes.
  std::int32_t GetEndFrame() const;
  // Appends a note of `frames` frames (negative counts as 0) at the end frame and points
  // the frame records of its frames at it. A full ring drops its oldest note. Returns the
  // new note. Before the note ring is sized, a scratch note outside the ring is returned.
  NoteIterator AppendNote(std::int32_t frames);
  // Removes the newest note and clears its frames; returns LastNote(), or NotesEnd() on an
  // empty ring (nothing changes then).
  NoteIterator PopBackNote();
  // Changes the newest note's length (negative counts as 0); a shorter note clears the
  // frame records from its new end to its old end. Nothing on an empty ring.
  void SetLastNoteLength(std::int32_t frames);
  NoteIterator NotesBegin() const { return notes_.begin(); }
  NoteIterator NotesEnd() const { return notes_.end(); }
  // The newest note; on an empty ring the iterator at slot 0.
  NoteIterator LastNote() const;
  // One before the oldest note; on an empty ring the iterator at slot 0.
  NoteIterator NotesReverseEnd() const;
  // The iterator of the note record `note` points at; NotesEnd() for null or a pointer
  // outside the ring's slots.
  NoteIterator NoteIteratorOf(const SynTimelineNote* note) const;

  // Note-start mark: armed by the note renderer at the start of every note; the first unit
  // placed while it is pending stores its start frame's record here.
  void ArmNoteStartMark() {
    noteStartPending_ = 1;
    noteStartFrame_ = nullptr;
  }
  bool NoteStartMarkPending() const { return noteStartPending_ != 0; }
  SynFrameRecord* NoteStartFrame() const { return noteStartFrame_; }
  // When pending: remember the frame record of the newest note's start frame, clear it.
  void ResolveNoteStartMark();

  // --- Control curves ---------------------------------------------------------------------

  // Writes (frame, value) to a curve. Normal mode drops a write before the newest point;
  // real-time mode first removes every point at or after the frame. A point at the same
  // frame is replaced. A full ring drops its oldest point. Ids outside 0..22 are ignored.
  void SetCurvePoint(std::int32_t id, std::int32_t frame, float value);
  // SetCurvePoint(id, frame, GetCurveDefault(id)).
  void ResetCurveAt(std::int32_t id, std::int32_t frame);
  // The value of the last point at or before `frame`; the default before the first point
  // or without points; 0.0 for ids outside 0..22.
  float GetCurveValue(std::int32_t id, std::int32_t frame) const;
  // The static default of a curve (id 16: the slot of the current mode); 0.0 for id 12
  // and ids outside 0..22.
  float GetCurveDefault(std::int32_t id) const;
  // Sets a default; id 12 and ids outside 0..22 are ignored; id 16 in real-time mode
  // writes its real-time slot, clamped to [0.5, 1.0].
  void SetCurveDefault(std::int32_t id, float value);
  void RestoreCurveDefaults();

  // --- Real-time data ---------------------------------------------------------------------

  // Stores values[i] as setting i for each mask bit i (0..2); returns 0.
  std::int32_t SetRealtimeSettings(const std::uint32_t values[3], std::uint32_t mask);
  // Stores control `id` (0..4) and returns 0; -1 for another id.
  std::int32_t SetRealtimeControl(std::uint32_t id, std::uint32_t value);
  const std::array<std::uint32_t, 3>& GetRealtimeSettings() const { return realtimeSettings_; }
  const std::array<std::uint32_t, 5>& GetRealtimeControls() const { return realtimeControls_; }

  // Copies up to 640 entries (counts clamped to 0..640, phoneme counts to 0..32, names
  // always terminated), rewinds the cursor and sets the defaults of the voice bank and
  // program curves to `bank` and `program`. A null `entries` copies nothing. Returns 0.
  std::int32_t SetLyricBlock(const SynLyricEntry* entries, std::int32_t count, std::uint32_t bank,
                             std::uint32_t program);
  // Entry count 1, cursor 0, entry 0 = the single phoneme "a" (other entries kept).
  void ResetLyricBlock();
  std::int32_t GetLyricEntryCount() const { return lyricCount_; }
  std::int32_t GetLyricNextIndex() const { return lyricNext_; }
  // Makes the entry at the cursor the current entry; with `advance` the cursor moves on by
  // one, back to 0 at the entry count. Returns the current entry.
  const SynLyricEntry& TakeLyricEntry(bool advance = true);
  void RewindLyricEntries() { lyricNext_ = 0; }
  const SynLyricEntry& CurrentLyricEntry() const { return *lyricCurrent_; }
  const SynLyricEntry& LyricEntry(std::int32_t i) const { return lyrics_[static_cast<std::size_t>(i)]; }

 private:
  struct CurveDefaults {
    std::array<float, kSynCurveCount> value;
    float realtimeContourShape;  // the real-time slot of id 16
  };
  static CurveDefaults ConstructionDefaults();

  void ReleaseRings();
  // Sizes the note ring (see SynRing::Resize) and gives every new record its work block
  // from one zero-filled block of the ring, which takes memory only where notes write.
  void ResizeNotes(std::int32_t n);
  void ClearFrames(std::int32_t from, std::int32_t to);  // [from, to): note null, flag 0
  void PointFrames(std::int32_t from, std::int32_t to, SynTimelineNote* note);

  SynLazyRecords<SynFrameRecord> frames_;
  std::int32_t frameCapacity_ = 0;
  SynLazyRecords<SynControlRecord> controls_;
  std::int32_t controlCapacity_ = 0;
  // The note records' work blocks (one per slot of the note ring).
  std::unique_ptr<float, SynNoteWorkRelease> noteWork_;
  NoteRing notes_;
  std::uint8_t noteStartPending_ = 0;
  SynFrameRecord* noteStartFrame_ = nullptr;
  std::uint8_t realtime_ = 0;
  std::array<std::uint32_t, 3> realtimeSettings_{0, 0, 1};
  std::array<std::uint32_t, 5> realtimeControls_{60, 500, 20, 64, 0};
  std::int32_t lyricCount_ = 1;
  std::int32_t lyricNext_ = 0;
  std::unique_ptr<SynLyricEntry[]> lyrics_;
  const SynLyricEntry* lyricCurrent_ = nullptr;
  std::int32_t curveCapacity_ = kInitialCurveCapacity;
  std::array<CurveRing, kSynCurveCount> curves_;
  CurveDefaults defaults_;

  // Answers for rings that are not sized yet.
  SynFrameRecord scratchFrame_;
  SynControlRecord scratchControl_;
  SynTimelineNote scratchNote_;
};
