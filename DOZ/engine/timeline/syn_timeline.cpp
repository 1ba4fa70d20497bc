/*
 * Holds the control timeline: frame and control records in lazy arrays addressed by frame modulo
 * capacity, a ring of contiguous notes, 23 curve rings read as step functions with defaults, and
 * the real-time settings and lyric block. Init sizes everything from the sample counts and block
 * length. SetMode swaps the ring capacities between normal and real-time use, and Reset empties
 * contents while keeping storage. Notes claim their frame range through PointFrames, and pointers
 * into the frame records (noteStartFrame_) are cleared whenever the rings are resized.
 */
#include "timeline/syn_timeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/zeroed_pages.h"

namespace {

// Index of the real-time slot of CurveContourShape and the ids without a default.
constexpr std::int32_t kIdWithoutDefault = CurveSampleEffect;
constexpr std::int32_t kIdWithModeDefaults = CurveContourShape;

// Negative lengths count as zero frames.
std::int32_t ClampLength(std::int32_t frames) { return frames < 0 ? 0 : frames; }

// start + frames, saturated at the largest frame number.
std::int32_t EndOf(std::int32_t start, std::int32_t frames) {
  const std::int64_t end = std::int64_t{start} + frames;
  // Example: start INT32_MAX - 5 plus 10 frames gives INT32_MAX instead of overflowing.
  return end > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(end);
}

}  // namespace

CSynTimeline::CurveDefaults CSynTimeline::ConstructionDefaults() {
  CurveDefaults d{};
  // One value per SynCurveId in order. Entry 12 (CurveSampleEffect) is never read, because
  // GetCurveDefault returns 0 for it. Bank and program default to -1.
  d.value = {1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,  0.0f,  0.6f,
             0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.5f, -1.0f, -1.0f};
  // 0.5 is the lowest value SetCurveDefault accepts for the real-time contour shape.
  d.realtimeContourShape = 0.5f;
  return d;
}

CSynTimeline::CSynTimeline()
    : lyrics_(new SynLyricEntry[kMaxLyricEntries]()), defaults_(ConstructionDefaults()) {
  // The lyric block starts with a single entry holding phoneme "a".
  ResetLyricBlock();
}

// --- Sizing and modes ---------------------------------------------------------------------

std::int32_t CSynTimeline::ComputeFrameCapacity(std::int32_t a, std::int32_t b, std::int32_t block) {
  // The sum is taken in float, so sample counts above 2^24 lose precision.
  const float samples = static_cast<float>(std::int64_t{a} + b);
  const float perBlock = static_cast<float>(block < 1 ? 1 : block);
  // Example: a = 44100, b = 0, block = 512 gives ceil(86.13) = 87, and 2 x 87 + 1 = 175 frames.
  const double capacity = 2.0 * static_cast<double>(CeilToInt(samples / perBlock)) + 1.0;
  // NaN or a result below 1 becomes 1. The result is capped at kMaxFrameCapacity.
  if (!(capacity >= 1.0)) return 1;
  if (capacity >= static_cast<double>(kMaxFrameCapacity)) return kMaxFrameCapacity;
  return static_cast<std::int32_t>(capacity);
}

void CSynTimeline::ReleaseRings() {
  frames_.Resize(0);
  frameCapacity_ = 0;
  controls_.Resize(0);
  controlCapacity_ = 0;
  ResizeNotes(0);
  for (CurveRing& c : curves_) c.Resize(0);
  // The mark points into frame records that no longer exist.
  noteStartFrame_ = nullptr;
}

void SynNoteWorkRelease::operator()(float* block) const noexcept {
  platform::FreeZeroedPages(block, bytes);
}

void CSynTimeline::ResizeNotes(std::int32_t n) {
  // A ring that keeps its size renews its records in place; they keep their blocks.
  const bool kept = n > 0 && n == notes_.capacity() && notes_.sized();
  if (!kept) noteWork_.reset();
  notes_.Resize(n);
  if (kept || n <= 0) return;
  constexpr std::size_t kValues = SynNoteUnitData::kWorkRecords * SynNoteUnitData::kWorkValuesPerRecord;
  const std::size_t slots = static_cast<std::size_t>(n) + 1;
  // Example: n notes need n + 1 slots, each with kValues floats, in one zeroed allocation.
  const std::size_t bytes = slots * kValues * sizeof(float);
  try {
    noteWork_ = std::unique_ptr<float, SynNoteWorkRelease>(static_cast<float*>(platform::AllocateZeroedPages(bytes)),
                                                        SynNoteWorkRelease{bytes});
  } catch (...) {
    // If allocation fails, the ring is emptied so no record is left without its work block, then
    // the exception passes on.
    notes_.Resize(0);
    throw;
  }
  SynTimelineNote* records = notes_.slots();
  // Each slot, the spare one included, gets its own kValues-float slice of the block.
  for (std::size_t i = 0; i < slots; ++i) records[i].unitData.work = noteWork_.get() + i * kValues;
}

void CSynTimeline::Init(std::int32_t a, std::int32_t b, std::int32_t block) {
  // Old storage is freed before the new one is taken, so both are never held at once.
  ReleaseRings();
  const std::int32_t capacity = ComputeFrameCapacity(a, b, block);
  frames_.Resize(capacity);
  frameCapacity_ = capacity;
  controls_.Resize(capacity);
  controlCapacity_ = capacity;
  // The mode flag is not changed here, but notes and curves are sized for normal mode.
  ResizeNotes(kNormalNoteCapacity);
  curveCapacity_ = capacity;
  for (CurveRing& c : curves_) c.Resize(curveCapacity_);
  // Reset restores curve defaults only when not in real-time mode.
  Reset();
  realtimeSettings_ = {0, 0, 1};
  realtimeControls_ = {60, 500, 20, 64, 0};
  std::fill_n(lyrics_.get(), kMaxLyricEntries, SynLyricEntry{});
  ResetLyricBlock();
}

void CSynTimeline::SetMode(bool realtime) {
  realtime_ = realtime ? 1 : 0;
  // realtime_ is already updated, so Reset restores defaults only when switching to normal mode.
  Reset();
  noteStartFrame_ = nullptr;
  // Resizing empties a ring and renews its elements; a ring of the right size keeps its
  // storage.
  ResizeNotes(realtime ? kRealtimeNoteCapacity : kNormalNoteCapacity);
  // Normal mode returns to the capacity Init computed.
  const std::int32_t points = realtime ? kRealtimeCurveCapacity : curveCapacity_;
  for (CurveRing& c : curves_) c.Resize(points);
}

void CSynTimeline::Reset() {
  // Records never handed out still hold their defaults.
  frames_.ForEachBuilt([](SynFrameRecord& r) {
    r.note = nullptr;
    r.residualGain = 0;
  });
  controls_.ForEachBuilt([](SynControlRecord& r) { r.ResetValues(); });
  notes_.Clear();
  for (CurveRing& c : curves_) c.Clear();
  // In real-time mode, defaults set earlier, such as bank and program from SetLyricBlock, are
  // kept.
  if (!realtime_) RestoreCurveDefaults();
}

const CSynTimeline::CurveRing* CSynTimeline::curve(std::int32_t id) const {
  // Returns null for an id outside 0..22.
  return IsSynCurveId(id) ? &curves_[static_cast<std::size_t>(id)] : nullptr;
}

namespace {

std::int32_t SaturateToInt(double v) {
  // NaN becomes 0. Infinities and out-of-range values saturate.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::int32_t CSynTimeline::CeilToInt(float x) { return SaturateToInt(std::ceil(static_cast<double>(x))); }

// std::round rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int32_t CSynTimeline::RoundToInt(double x) { return SaturateToInt(std::round(x)); }

// --- Per-frame records --------------------------------------------------------------------

SynFrameRecord& CSynTimeline::GetFrame(std::int32_t frame) {
  // Unsized arrays return a scratch record that is reset on every call, so writes last only until
  // the next call.
  if (frameCapacity_ <= 0) {
    scratchFrame_ = SynFrameRecord{};
    return scratchFrame_;
  }
  // Example: capacity 175, frame 180 uses slot 5 and frame -1 uses slot 174.
  return frames_[SynWrapIndex(frame, frameCapacity_)];
}

SynControlRecord& CSynTimeline::GetControl(std::int32_t frame) {
  if (controlCapacity_ <= 0) {
    scratchControl_ = SynControlRecord{};
    return scratchControl_;
  }
  return controls_[SynWrapIndex(frame, controlCapacity_)];
}

void CSynTimeline::SetFrameNote(std::int32_t frame, SynTimelineNote* note) {
  SynFrameRecord& r = GetFrame(frame);
  r.note = note;
  // Assigning a note also zeroes residualGain.
  r.residualGain = 0;
}

void CSynTimeline::ClearFrames(std::int32_t from, std::int32_t to) { PointFrames(from, to, nullptr); }

void CSynTimeline::PointFrames(std::int32_t from, std::int32_t to, SynTimelineNote* note) {
  if (frameCapacity_ <= 0 || to <= from) return;
  // Frames further back than one capacity share slots with later ones: only the last
  // capacity frames decide the result.
  const std::int64_t first = std::max<std::int64_t>(from, std::int64_t{to} - frameCapacity_);
  for (std::int64_t f = first; f < to; ++f) {
    SynFrameRecord& r = frames_[SynWrapIndex(f, frameCapacity_)];
    r.note = note;
    r.residualGain = 0;
  }
}

// --- Notes --------------------------------------------------------------------------------

std::int32_t CSynTimeline::GetEndFrame() const {
  if (notes_.empty()) return 0;
  // Notes are contiguous: each new note starts where the newest one ends.
  return notes_.LastElement()->endFrame;
}

CSynTimeline::NoteIterator CSynTimeline::AppendNote(std::int32_t frames) {
  const std::int32_t start = GetEndFrame();
  const std::int32_t end = EndOf(start, ClampLength(frames));
  // Without a ring, a zero-length scratch note is returned and no frame points at it.
  if (!notes_.sized()) {
    scratchNote_.ResetForReuse();
    scratchNote_.startFrame = start;
    scratchNote_.endFrame = start;
    return NoteIterator{&scratchNote_, 1, 0};
  }
  // The spare slot (capacity + 1) takes the new note, so the oldest note's record is not
  // overwritten while it is pushed. On a full ring the oldest drops out.
  SynTimelineNote& note = notes_.PushBack();
  note.ResetForReuse();
  note.startFrame = start;
  note.endFrame = end;
  PointFrames(start, end, &note);
  return notes_.LastElement();
}

CSynTimeline::NoteIterator CSynTimeline::PopBackNote() {
  if (notes_.empty()) return NotesEnd();
  const SynTimelineNote& last = *notes_.LastElement();
  // Frames are cleared before the pop, while `last` is still the newest record.
  ClearFrames(last.startFrame, last.endFrame);
  notes_.PopBack();
  return LastNote();
}

void CSynTimeline::SetLastNoteLength(std::int32_t frames) {
  if (notes_.empty()) return;
  SynTimelineNote& last = *notes_.LastElement();
  const std::int32_t oldEnd = last.endFrame;
  last.endFrame = EndOf(last.startFrame, ClampLength(frames));
  // Only a shortened note clears frames. Lengthening moves endFrame without pointing the added
  // frames at the note.
  if (last.endFrame < oldEnd) ClearFrames(last.endFrame, oldEnd);
}

CSynTimeline::NoteIterator CSynTimeline::LastNote() const {
  // An empty ring yields an iterator at slot 0.
  if (notes_.empty()) return NoteIterator{notes_.slots(), notes_.capacity() + 1, 0};
  return notes_.LastElement();
}

CSynTimeline::NoteIterator CSynTimeline::NotesReverseEnd() const {
  if (notes_.empty()) return NoteIterator{notes_.slots(), notes_.capacity() + 1, 0};
  return notes_.BeforeFirst();
}

CSynTimeline::NoteIterator CSynTimeline::NoteIteratorOf(const SynTimelineNote* note) const {
  const SynTimelineNote* slots = notes_.slots();
  if (note == nullptr || slots == nullptr) return NotesEnd();
  const std::int32_t slotCount = notes_.capacity() + 1;
  // Compare addresses as integers: pointers into other objects cannot be ordered.
  const auto p = reinterpret_cast<std::uintptr_t>(note);
  const auto lo = reinterpret_cast<std::uintptr_t>(slots);
  const auto hi = reinterpret_cast<std::uintptr_t>(slots + slotCount);
  // Example: an address lo + 3 x sizeof(SynTimelineNote) maps to index 3. A misaligned or outside
  // address maps to NotesEnd().
  if (p < lo || p >= hi || (p - lo) % sizeof(SynTimelineNote) != 0) return NotesEnd();
  return NoteIterator{notes_.slots(), slotCount, static_cast<std::int32_t>((p - lo) / sizeof(SynTimelineNote))};
}

void CSynTimeline::ResolveNoteStartMark() {
  if (!noteStartPending_ || notes_.empty()) return;
  // GetFrame builds the record if needed. The pointer holds until the frame arrays are resized.
  noteStartFrame_ = &GetFrame(notes_.LastElement()->startFrame);
  noteStartPending_ = 0;
}

// --- Control curves -----------------------------------------------------------------------

void CSynTimeline::SetCurvePoint(std::int32_t id, std::int32_t frame, float value) {
  if (!IsSynCurveId(id)) return;
  CurveRing& c = curves_[static_cast<std::size_t>(id)];
  if (!c.sized()) return;
  // In real-time mode time may go back: points at or after the new frame are dropped, so the new
  // point is always the newest.
  if (realtime_) {
    while (!c.empty() && c.LastElement()->frame >= frame) c.PopBack();
  } else if (!c.empty() && c.LastElement()->frame > frame) {
    return;
  }
  if (!c.empty() && c.LastElement()->frame == frame) c.PopBack();
  SynCurvePoint& p = c.PushBack();
  p.frame = frame;
  p.value = value;
}

void CSynTimeline::ResetCurveAt(std::int32_t id, std::int32_t frame) {
  // The default is written as a point, so later default changes do not affect frames from here.
  SetCurvePoint(id, frame, GetCurveDefault(id));
}

float CSynTimeline::GetCurveValue(std::int32_t id, std::int32_t frame) const {
  if (!IsSynCurveId(id)) return 0.0f;
  const CurveRing& c = curves_[static_cast<std::size_t>(id)];
  // Bisection for the first point whose frame is greater than `frame`.
  std::int32_t lo = 0;
  // Points are in ascending frame order, which is kept by SetCurvePoint.
  std::int32_t hi = c.count();
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    if (c.At(mid).frame > frame) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  // Example: points 10 to 0.3 and 20 to 0.7. Frame 15 reads 0.3, frame 20 reads 0.7, and frame 5
  // reads the default.
  if (lo == 0) return GetCurveDefault(id);
  return c.At(lo - 1).value;
}

float CSynTimeline::GetCurveDefault(std::int32_t id) const {
  if (!IsSynCurveId(id) || id == kIdWithoutDefault) return 0.0f;
  // The contour shape has a separate default in real-time mode.
  if (id == kIdWithModeDefaults && realtime_) return defaults_.realtimeContourShape;
  return defaults_.value[static_cast<std::size_t>(id)];
}

void CSynTimeline::SetCurveDefault(std::int32_t id, float value) {
  if (!IsSynCurveId(id) || id == kIdWithoutDefault) return;
  if (id == kIdWithModeDefaults && realtime_) {
    // Only the real-time default is clamped to 0.5..1.
    defaults_.realtimeContourShape = std::clamp(value, 0.5f, 1.0f);
    return;
  }
  defaults_.value[static_cast<std::size_t>(id)] = value;
}

// Discards every SetCurveDefault change, including the real-time contour shape.
void CSynTimeline::RestoreCurveDefaults() { defaults_ = ConstructionDefaults(); }

// --- Real-time data -----------------------------------------------------------------------

std::int32_t CSynTimeline::SetRealtimeSettings(const std::uint32_t values[3], std::uint32_t mask) {
  if (values == nullptr) return 0;
  for (int i = 0; i < 3; ++i) {
    // Bits 0 to 2 select values. Example: mask 0b101 sets entries 0 and 2.
    if (mask & (1u << i)) realtimeSettings_[static_cast<std::size_t>(i)] = values[i];
  }
  return 0;
}

std::int32_t CSynTimeline::SetRealtimeControl(std::uint32_t id, std::uint32_t value) {
  // An out-of-range id returns -1 and changes nothing.
  if (id >= realtimeControls_.size()) return -1;
  realtimeControls_[id] = value;
  return 0;
}

std::int32_t CSynTimeline::SetLyricBlock(const SynLyricEntry* entries, std::int32_t count,
                                         std::uint32_t bank, std::uint32_t program) {
  lyricNext_ = 0;
  // Null entries leave an empty block. Slots past the count keep their earlier content.
  const std::int32_t kept = entries == nullptr ? 0 : std::clamp(count, 0, kMaxLyricEntries);
  lyricCount_ = kept;
  for (std::int32_t i = 0; i < kept; ++i) {
    const SynLyricEntry& from = entries[i];
    SynLyricEntry& to = lyrics_[static_cast<std::size_t>(i)];
    const int phonemes = std::min<int>(from.phonemeCount, SynLyricEntry::kMaxPhonemes);
    to.phonemeCount = static_cast<std::uint8_t>(phonemes);
    for (int k = 0; k < phonemes; ++k) {
      // Up to and including the terminator, at most 17 bytes; always terminated.
      const void* end = std::memchr(from.names[k], '\0', SynLyricEntry::kNameBytes);
      // Example: "ka" copies 3 bytes, terminator included. An unterminated name copies 17 bytes
      // and has its last byte forced to 0.
      const std::size_t n = end ? static_cast<const char*>(end) - from.names[k] + 1
                                : SynLyricEntry::kNameBytes;
      std::memcpy(to.names[k], from.names[k], n);
      to.names[k][SynLyricEntry::kNameBytes - 1] = '\0';
      to.phonemeBytes[k] = from.phonemeBytes[k];
    }
  }
  // Bank and program are stored as curve defaults, which Reset keeps in real-time mode.
  SetCurveDefault(CurveVoiceBank, static_cast<float>(bank));
  SetCurveDefault(CurveVoiceProgram, static_cast<float>(program));
  return 0;
}

void CSynTimeline::ResetLyricBlock() {
  lyricCount_ = 1;
  lyricNext_ = 0;
  SynLyricEntry& first = lyrics_[0];
  // Zeroing the entry also terminates the one-letter name.
  first = SynLyricEntry{};
  first.phonemeCount = 1;
  first.names[0][0] = 'a';
  first.phonemeBytes[0] = 0;
  lyricCurrent_ = &first;
}

const SynLyricEntry& CSynTimeline::TakeLyricEntry(bool advance) {
  // An index outside the block restarts at entry 0.
  if (lyricNext_ < 0 || lyricNext_ >= kMaxLyricEntries) lyricNext_ = 0;
  lyricCurrent_ = &lyrics_[static_cast<std::size_t>(lyricNext_)];
  if (advance) {
    ++lyricNext_;
    // Example: with count 3, entries 0, 1, 2, 0 are returned. With count 0, entry 0 is returned
    // every time.
    if (lyricNext_ >= lyricCount_) lyricNext_ = 0;
  }
  return *lyricCurrent_;
}
