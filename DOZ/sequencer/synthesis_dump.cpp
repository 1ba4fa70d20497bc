// The synthesis dump writer (see synthesis_dump.h).
#include "sequencer/synthesis_dump.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "sequencer/dump_frame_source.h"
#include "sequencer/syn_sequencer.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/phonetic_dictionary.h"

namespace {

// Writes values little-endian at a moving pointer, whatever the host byte order; floats are
// written as their raw bit pattern. There are no bounds checks, so the caller's buffer must hold
// the record's byte count.
class Writer {
 public:
  explicit Writer(std::uint8_t* p) : p_(p) {}
  void U32(std::uint32_t v) {
    // Byte i holds bits 8i..8i+7, so 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) *p_++ = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F32(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    U32(u);
  }
  void U8(std::uint8_t v) { *p_++ = v; }
  void Bytes(const void* data, std::size_t n) {
    std::memcpy(p_, data, n);
    p_ += n;
  }

 private:
  std::uint8_t* p_;
};

// Mirror of Writer: reads little-endian values and raw float bits from a moving pointer, and needs
// the record's full byte count to be readable.
class Reader {
 public:
  explicit Reader(const std::uint8_t* p) : p_(p) {}
  std::uint32_t U32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{*p_++} << (8 * i);
    return v;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  float F32() {
    const std::uint32_t u = U32();
    float v;
    std::memcpy(&v, &u, 4);
    return v;
  }
  std::uint8_t U8() { return *p_++; }
  void Bytes(void* data, std::size_t n) {
    std::memcpy(data, p_, n);
    p_ += n;
  }

 private:
  const std::uint8_t* p_;
};

// Copies a name into a 64-byte slot, the last byte always 0.
void CopyName(char (&slot)[SynDumpUnitRecord::kNameBytes], const std::string& name) {
  // Zero-filling first pads short names; at most 63 bytes are copied, so a longer name is cut and
  // the last byte stays 0.
  std::memset(slot, 0, sizeof slot);
  std::memcpy(slot, name.data(), std::min<std::size_t>(name.size(), sizeof slot - 1));
}

}  // namespace

// The field order here defines the stored layout, and Parse reads the same order.
void SynDumpUnitRecord::Serialize(std::uint8_t* out) const {
  Writer w(out);
  w.I32(firstFrame);
  w.I32(frameCount);
  w.F32(startTime);
  w.F32(endTime);
  char n[kNameBytes];
  // The name is copied so the written slot ends in 0 without changing the record itself.
  std::memcpy(n, name, kNameBytes);
  n[kNameBytes - 1] = 0;
  w.Bytes(n, kNameBytes);
  w.F32(pitchKey);
  w.F32(orderKey);
  w.F32(bodyValue3);
  w.F32(bodyValue4);
  w.I32(regionOuterLength);
  w.I32(regionIndex);
  w.I32(regionCount);
  w.U8(reversed);
  for (const auto& slot : nameList) {
    std::memcpy(n, slot, kNameBytes);
    n[kNameBytes - 1] = 0;
    w.Bytes(n, kNameBytes);
  }
  for (std::int32_t v : regionLengths) w.I32(v);
  w.F32(skippedFrames);
  w.I32(marginFrames);
  w.F32(stretch);
  w.F32(meanPitchNote);
  w.F32(meanPitchRecord);
  w.F32(meanLevelNote);
  w.F32(meanLevelRecord);
  w.F32(regionValue);
  w.F32(reserved);
}

SynDumpUnitRecord SynDumpUnitRecord::Parse(const std::uint8_t* in) {
  SynDumpUnitRecord r;
  Reader d(in);
  r.firstFrame = d.I32();
  r.frameCount = d.I32();
  r.startTime = d.F32();
  r.endTime = d.F32();
  // Names are read as stored; a slot written by Serialize ends in 0.
  d.Bytes(r.name, kNameBytes);
  r.pitchKey = d.F32();
  r.orderKey = d.F32();
  r.bodyValue3 = d.F32();
  r.bodyValue4 = d.F32();
  r.regionOuterLength = d.I32();
  r.regionIndex = d.I32();
  r.regionCount = d.I32();
  r.reversed = d.U8();
  for (auto& slot : r.nameList) d.Bytes(slot, kNameBytes);
  for (std::int32_t& v : r.regionLengths) v = d.I32();
  r.skippedFrames = d.F32();
  r.marginFrames = d.I32();
  r.stretch = d.F32();
  r.meanPitchNote = d.F32();
  r.meanPitchRecord = d.F32();
  r.meanLevelNote = d.F32();
  r.meanLevelRecord = d.F32();
  r.regionValue = d.F32();
  r.reserved = d.F32();
  return r;
}

void SynDumpFrameRecord::Serialize(std::uint8_t* out) const {
  Writer w(out);
  w.F32(time);
  w.F32(position);
  w.F32(sourcePitch);
  w.F32(pitch);
  w.F32(dumpPitch);
  w.F32(level);
}

SynDumpFrameRecord SynDumpFrameRecord::Parse(const std::uint8_t* in) {
  SynDumpFrameRecord r;
  Reader d(in);
  r.time = d.F32();
  r.position = d.F32();
  r.sourcePitch = d.F32();
  r.pitch = d.F32();
  r.dumpPitch = d.F32();
  r.level = d.F32();
  return r;
}

void SynDumpHeader::Serialize(std::uint8_t* out) const {
  // Zeroing the whole header first makes any bytes beyond the written fields 0.
  std::memset(out, 0, kBytes);
  Writer w(out);
  w.Bytes("MSDX", 4);
  w.U32(kVersion);
  w.I32(unitCount);
  w.I32(frameCount);
}

bool SynDumpHeader::Parse(const std::uint8_t* in, SynDumpHeader* out) {
  // Rejects a wrong magic, another version or negative counts; `out` is written only on success.
  if (std::memcmp(in, "MSDX", 4) != 0) return false;
  Reader d(in + 4);
  if (d.U32() != kVersion) return false;
  const std::int32_t units = d.I32();
  const std::int32_t frames = d.I32();
  if (units < 0 || frames < 0) return false;
  out->unitCount = units;
  out->frameCount = frames;
  return true;
}

// Only the modes "w", "wb", "r" and "rb" are accepted, and the file is always opened in binary.
// Writing stores the default header as a placeholder, which Close rewrites with the final counts.
// Reading needs a complete valid header; otherwise the file is closed and the object left closed.
bool SynDumpFile::Open(const std::string& path, const char* mode) {
  // A file still open is finished first (its header rewritten) before another is opened.
  Close();
  if (mode == nullptr) return false;
  const std::string m = mode;
  if (m != "w" && m != "wb" && m != "r" && m != "rb") return false;
  // For example, "r" becomes "rb" while "wb" stays as given.
  const std::string full = m.find('b') == std::string::npos ? m + "b" : m;
  file_ = std::fopen(path.c_str(), full.c_str());
  if (file_ == nullptr) return false;
  mode_ = full;
  header_ = SynDumpHeader{};
  previous_ = SynDumpUnitRecord{};
  previousFrames_ = 0;
  dropping_ = false;
  std::uint8_t bytes[SynDumpHeader::kBytes];
  if (Writing()) {
    header_.Serialize(bytes);
    std::fwrite(bytes, 1, sizeof bytes, file_);
    return true;
  }
  if (std::fread(bytes, 1, sizeof bytes, file_) != sizeof bytes || !SynDumpHeader::Parse(bytes, &header_)) {
    std::fclose(file_);
    file_ = nullptr;
    mode_.clear();
    header_ = SynDumpHeader{};
    return false;
  }
  return true;
}

void SynDumpFile::Close() {
  if (file_ != nullptr) {
    // A written file gets its header overwritten at offset 0 with the counts gathered by the write
    // calls.
    if (Writing()) {
      std::uint8_t bytes[SynDumpHeader::kBytes];
      header_.Serialize(bytes);
      std::fseek(file_, 0, SEEK_SET);
      std::fwrite(bytes, 1, sizeof bytes, file_);
    }
    std::fclose(file_);
    file_ = nullptr;
  }
  mode_.clear();
  header_ = SynDumpHeader{};
  previous_ = SynDumpUnitRecord{};
  previousFrames_ = 0;
  dropping_ = false;
}

bool SynDumpFile::WriteUnitRecord(const SynDumpUnitRecord& record) {
  if (!Writing()) return false;
  // Records must come in frame order. A previous first frame of -1 is treated as no previous
  // record. A record starting inside the previous record's frames is refused, and frame records
  // are dropped until a record is accepted. A record on the same first frame replaces the previous
  // one instead.
  if (previous_.firstFrame != -1 &&
      std::int64_t{record.firstFrame} < std::int64_t{previous_.firstFrame} + previous_.frameCount) {
    if (record.firstFrame != previous_.firstFrame) {
      dropping_ = true;
      return false;
    }
    // Same first frame: the new record replaces the previous one and its frames.
    const long span = static_cast<long>(previousFrames_) * SynDumpFrameRecord::kBytes + SynDumpUnitRecord::kBytes;
    std::fseek(file_, -span, SEEK_CUR);
    static const std::uint8_t zeros[SynDumpUnitRecord::kBytes] = {};
    // The old bytes are overwritten with zeros in chunks of at most one unit record's size.
    for (long left = span; left > 0;) {
      const long n = std::min<long>(left, sizeof zeros);
      std::fwrite(zeros, 1, static_cast<std::size_t>(n), file_);
      left -= n;
    }
    // Writing the zeros moved forward over the span; seeking back again makes the new record start
    // where the old one began.
    std::fseek(file_, -span, SEEK_CUR);
    header_.unitCount -= 1;
    header_.frameCount -= previousFrames_;
  }
  std::uint8_t bytes[SynDumpUnitRecord::kBytes];
  record.Serialize(bytes);
  std::fwrite(bytes, 1, sizeof bytes, file_);
  header_.unitCount += 1;
  previous_ = record;
  // The count restarts at 0 so a later replacement removes only this record's frames.
  previousFrames_ = 0;
  dropping_ = false;
  return true;
}

void SynDumpFile::WriteFrameRecord(const SynDumpFrameRecord& record) {
  // Frame records belong to the last accepted unit record; after a refused record they are
  // discarded.
  if (!Writing() || dropping_) return;
  std::uint8_t bytes[SynDumpFrameRecord::kBytes];
  record.Serialize(bytes);
  std::fwrite(bytes, 1, sizeof bytes, file_);
  header_.frameCount += 1;
  previousFrames_ += 1;
}

namespace synseq {

namespace {

// Frame record range [first, end) of one half or of a stationary note.
struct HalfSpan {
  std::int32_t first = 0;
  std::int32_t end = 0;
};

// Mean of one control value over [first, end), summed in double; an empty or inverted range gives
// 0.
float MeanControl(CSynTimeline& tl, std::int32_t first, std::int32_t end, int index) {
  if (end <= first) return 0.0f;
  double sum = 0.0;
  for (std::int32_t f = first; f < end; ++f) sum += tl.GetControl(f)[index];
  return static_cast<float>(sum / (end - first));
}

// Writes one frame record per timeline frame in [first, end): time, pitch, dump pitch and level. A
// note with a recorded part also gets the source position and the source pitch. The position comes
// from the note's unit frame offset when fromOffset is set, otherwise from each frame's
// unitPosition.
void WriteFrames(CSynSequencer& seq, const SynTimelineNote& note, const CDBSinger* singer, std::int32_t first,
                 std::int32_t end, bool fromOffset, double period, double offset) {
  SynDumpState& dump = *seq.dump;
  CSynTimeline& tl = *seq.timeline;
  const CDBDataPhUPart* part = note.unitRecord.part;
  // The frame source is opened once per call and closed after the loop only if opening succeeded.
  const bool readable = part != nullptr && part->frameCount > 0 && dump.source != nullptr &&
                        dump.source->Open(*part, singer);
  auto framePitch = [&](std::int32_t i, bool* ok) {
    // With no readable source or a failed read, the pitch is kSynNoValue and ok is false.
    float cents = kSynNoValue;
    *ok = readable && dump.source->SourcePitch(i, &cents);
    return cents;
  };
  for (std::int32_t t = first; t < end; ++t) {
    SynDumpFrameRecord r;
    r.time = static_cast<float>(t * period + offset);
    const SynControlRecord& c = tl.GetControl(t);
    r.pitch = c[SynControlRecord::kPitch];
    r.dumpPitch = c[SynControlRecord::kDumpPitch];
    r.level = c[SynControlRecord::kLevel];
    if (part != nullptr && part->frameCount > 0) {
      const float p = fromOffset ? static_cast<float>(note.unitFrameOffset - note.startFrame + t)
                                 : tl.GetFrame(t).unitPosition;
      r.position = p;
      // The position is clamped into the part's frames. With 10 frames, p = 4.25 reads frames 4
      // and 5 and mixes them 0.75 : 0.25; p = 12 reads frame 9 twice and gives that frame's pitch.
      const std::int32_t i = std::clamp(static_cast<std::int32_t>(p), 0, part->frameCount - 1);
      const float fraction = p - static_cast<float>(i);
      bool ok0 = false, ok1 = false;
      const float a = framePitch(i, &ok0);
      const float b = framePitch(std::min(i + 1, part->frameCount - 1), &ok1);
      // A value is mixed only when both reads succeed and neither is kSynNoValue; otherwise the
      // source pitch is kSynNoValue.
      r.sourcePitch = (ok0 && ok1 && a != kSynNoValue && b != kSynNoValue) ? (1.0f - fraction) * a + fraction * b
                                                                          : kSynNoValue;
    }
    dump.file.WriteFrameRecord(r);
  }
  if (readable) dump.source->Close();
}

// Sets the fields both dump paths share: the reversed flag, up to kListNames of the unit's names,
// region lengths preset to -1 and the reserved value set to -FLT_MAX. Only a note with a part gets
// its keys, with bodyValue3 and bodyValue4 taking the dynamics key and the preference value.
void FillPartFields(SynDumpUnitRecord& r, const SynTimelineNote& note, const CDBDataPhUPart* part) {
  r.reversed = note.reversed;
  const SynStringArray& names = note.unitRecord.names;
  for (std::int32_t i = 0; i < std::min<std::int32_t>(names.count(), SynDumpUnitRecord::kListNames); ++i) {
    CopyName(r.nameList[i], names[i]);
  }
  std::fill(std::begin(r.regionLengths), std::end(r.regionLengths), -1);
  r.reserved = -FLT_MAX;
  if (part == nullptr) return;
  r.pitchKey = part->pitchKey;
  r.orderKey = part->orderKey;
  r.bodyValue3 = part->dynamicsKey;
  r.bodyValue4 = part->preferenceValue;
}

}  // namespace

}  // namespace synseq

// Each dump state starts with the library frame source, which OpenDump uses when no other source
// is set.
SynDumpState::SynDumpState() : librarySource(synseq::MakeLibraryFrameSource()) {}
SynDumpState::~SynDumpState() = default;

namespace synseq {

// Closes any open dump and makes the dump state on first use. It then opens name + ".msd" for
// writing, with backslashes turned into slashes; a null name gives just the extension. The window
// values are stored even when the file fails to open, in which case DumpOpen stays false.
void OpenDump(CSynSequencer& seq, const char* name, float value, float start, float end) {
  CloseDump(seq);
  if (!seq.dump) seq.dump = SynMakeOwned(new SynDumpState());
  if (seq.dump->source == nullptr) seq.dump->source = seq.dump->librarySource.get();
  std::string path = name != nullptr ? name : "";
  std::replace(path.begin(), path.end(), '\\', '/');
  seq.dump->file.Open(path + ".msd", "w");
  seq.dump->windowValue = value;
  seq.dump->windowStart = start;
  seq.dump->windowEnd = end;
}

void CloseDump(CSynSequencer& seq) {
  if (seq.dump) seq.dump->file.Close();
}

// True only while a dump state exists and its file is open for writing.
bool DumpOpen(const CSynSequencer& seq) { return seq.dump && seq.dump->file.Writing(); }

// Writes the note covering frame t only when t is its last frame and the note lies inside the dump
// window in seconds. The search stops at the first note that covers t or starts after t, so the
// ring is read as ordered by start.
void DumpFrame(CSynSequencer& seq, std::int32_t t) {
  if (!DumpOpen(seq) || seq.timeline == nullptr) return;
  const CSynTimeline::NoteRing& notes = seq.timeline->notes();
  if (!notes.sized()) return;
  const double period = seq.engine.framePeriod;
  for (std::int32_t i = 0; i < notes.count(); ++i) {
    const SynTimelineNote& note = notes.At(i);
    if (note.startFrame > t) return;
    if (note.endFrame <= t) continue;
    if (t == note.endFrame - 1 && note.startFrame * period >= seq.dump->windowStart &&
        seq.dump->windowEnd >= note.endFrame * period) {
      WriteDumpNote(seq, note);
    }
    return;
  }
}

// Writes every note of the ring with no window check. Each frame's pitch is copied to its dump
// pitch first so the frame records carry it.
void DumpAllNotes(CSynSequencer& seq) {
  if (!DumpOpen(seq) || seq.timeline == nullptr) return;
  CSynTimeline& tl = *seq.timeline;
  const CSynTimeline::NoteRing& notes = tl.notes();
  if (!notes.sized()) return;
  for (std::int32_t i = 0; i < notes.count(); ++i) {
    const SynTimelineNote& note = notes.At(i);
    for (std::int32_t f = note.startFrame; f < note.endFrame; ++f) {
      tl.GetControl(f)[SynControlRecord::kDumpPitch] = tl.GetControl(f)[SynControlRecord::kPitch];
    }
    WriteDumpNote(seq, note);
  }
}

// A note with two phonemes is written as two unit records, one per half. A note with one phoneme
// is written as one record, and a note without a phoneme is skipped. Each accepted unit record is
// followed by its frame records.
void WriteDumpNote(CSynSequencer& seq, const SynTimelineNote& note) {
  if (!DumpOpen(seq) || seq.timeline == nullptr) return;
  CSynTimeline& tl = *seq.timeline;
  const SynDumpState& dump = *seq.dump;
  const double period = seq.engine.framePeriod;
  // Times are in seconds: frame x period + windowValue + one period - windowStart. With period
  // 0.01, value 2 and start 1, frame 100 is at 2.01.
  const double offset = static_cast<double>(dump.windowValue) + period - static_cast<double>(dump.windowStart);
  // There is no singer without a voice assignment or a voice table. A two-phoneme note is then not
  // written, and a one-phoneme note is named Sil.
  const CDBSinger* singer = (note.voiceBank >= 0 && note.voiceProgram >= 0 && seq.engine.voices != nullptr)
                                ? seq.engine.voices->FindSinger(note.voiceBank, note.voiceProgram)
                                : nullptr;
  const CPhoneticDictionary* dictionary = singer != nullptr ? singer->GetDictionary() : nullptr;
  const CDBDataPhUPart* part = note.unitRecord.part;
  const float meanPitchNote = MeanControl(tl, note.startFrame, note.endFrame, SynControlRecord::kPitch);
  const float meanLevelNote = MeanControl(tl, note.startFrame, note.endFrame, SynControlRecord::kLevel);

  if (note.secondPhoneme != SynTimelineNote::kNoPhoneme) {
    if (dictionary == nullptr) return;
    const std::int32_t split =
        note.reversed ? note.endFrame - note.leftSegmentFrames : note.startFrame + note.leftSegmentFrames;
    const std::uint32_t k = note.unitRecord.regionIndex;
    for (int half = 0; half < 2; ++half) {
      const HalfSpan span = half == 0 ? HalfSpan{note.startFrame, split} : HalfSpan{split, note.endFrame};
      const std::int32_t phonemeIndex = half == 0 ? note.firstPhoneme : note.secondPhoneme;
      const std::int32_t region = half == 0 ? note.firstSegment : note.secondSegment;
      SynDumpUnitRecord r;
      r.firstFrame = span.first;
      r.frameCount = span.end - span.first;
      r.startTime = static_cast<float>(span.first * period + offset);
      r.endTime = static_cast<float>(span.end * period + offset);
      const PhonemeRecord* ph = dictionary->GetPhonemeAtIndex(phonemeIndex);
      if (ph != nullptr) CopyName(r.name, ph->name);
      FillPartFields(r, note, part);
      r.regionIndex = region;
      r.meanPitchNote = meanPitchNote;
      r.meanLevelNote = meanLevelNote;
      r.meanPitchRecord = MeanControl(tl, span.first, span.end, SynControlRecord::kPitch);
      r.meanLevelRecord = MeanControl(tl, span.first, span.end, SynControlRecord::kLevel);
      if (part != nullptr) {
        const auto& regions = part->regions;
        r.regionCount = static_cast<std::int32_t>(regions.size());
        for (std::size_t j = 0; j < std::min<std::size_t>(regions.size(), SynDumpUnitRecord::kListNames); ++j) {
          r.regionLengths[j] = static_cast<std::int32_t>(regions[j].end - regions[j].first);
        }
        // The half's region in the part: 2k for the first phoneme, 2k + 1 for the second
        // (swapped when the note plays the recording backwards).
        const std::int64_t ri = k == 0xFFFFFFFFu ? -1 : std::int64_t{2} * k + (note.reversed ? 1 - half : half);
        if (ri >= 0 && static_cast<std::size_t>(ri) < regions.size()) {
          const PartRegionEntry& e = regions[static_cast<std::size_t>(ri)];
          r.regionOuterLength = static_cast<std::int32_t>(e.end - e.first);
          // Source positions at the half's first and last frame.
          float p0 = tl.GetFrame(span.first).unitPosition;
          float p1 = tl.GetFrame(std::max(span.first, span.end - 1)).unitPosition;
          if (note.reversed) std::swap(p0, p1);
          const float o0 = static_cast<float>(e.first), o1 = static_cast<float>(e.end);
          const float i0 = static_cast<float>(e.steadyFirst), i1 = static_cast<float>(e.steadyEnd);
          // These are the frames of the outer region left unused at its start and at its end. A
          // side with a nonzero fade kind is not counted. marginFrames adds the matching
          // outer-minus-steady lengths of the counted sides.
          const float atStart = std::max(0.0f, p0 - o0);
          const float atEnd = std::max(0.0f, (o1 - 1.0f) - p1);
          const bool markA = note.leftFadeKind != 0, markB = note.rightFadeKind != 0;
          if (markA) {
            r.skippedFrames = markB ? 0.0f : atEnd;
            r.marginFrames = markB ? 0 : static_cast<std::int32_t>(o1 - i1);
          } else {
            r.skippedFrames = markB ? atStart : atStart + atEnd;
            r.marginFrames = markB ? static_cast<std::int32_t>(i0 - o0) : static_cast<std::int32_t>((o1 - i1) + (i0 - o0));
          }
          if (static_cast<std::size_t>(ri) < part->segmentLevels.size()) {
            r.regionValue = part->segmentLevels[static_cast<std::size_t>(ri)];
          }
        }
        // Stretch: output frames per source frame.
        const std::int32_t n = span.end - span.first;
        if (n < 2) {
          r.stretch = 1.0f;
        } else {
          const float first = tl.GetFrame(span.first).unitPosition;
          const float last = tl.GetFrame(span.end - 1).unitPosition;
          const float step = (last - first) / static_cast<float>(n - 1);
          // Positions 10 to 20 over 21 frames give a step of 0.5 and a stretch of 2. A source held
          // still records 1000, and reversed notes record the value negated.
          r.stretch = step == 0.0f ? 1000.0f : 1.0f / step;
        }
        if (note.reversed) r.stretch = -r.stretch;
      }
      // Frame records are written only when the unit record was accepted.
      if (seq.dump->file.WriteUnitRecord(r)) {
        WriteFrames(seq, note, singer, span.first, span.end, false, period, offset);
      }
    }
    return;
  }
  // A silence note (no first phoneme) is not written.
  if (note.firstPhoneme == SynTimelineNote::kNoPhoneme) return;
  SynDumpUnitRecord r;
  r.firstFrame = note.startFrame;
  r.frameCount = note.endFrame - note.startFrame;
  r.startTime = static_cast<float>(note.startFrame * period + offset);
  r.endTime = static_cast<float>(note.endFrame * period + offset);
  const PhonemeRecord* ph = dictionary != nullptr ? dictionary->GetPhonemeAtIndex(note.firstPhoneme) : nullptr;
  // Without a dictionary or a phoneme record, the unit is named Sil.
  CopyName(r.name, ph != nullptr ? std::string(ph->name) : std::string("Sil"));
  FillPartFields(r, note, part);
  // For a one-phoneme note, orderKey is overwritten with the pitch key.
  if (part != nullptr) r.orderKey = part->pitchKey;
  // The whole part counts as one region of frameCount frames; without a part its length is 0.
  r.regionOuterLength = part != nullptr ? part->frameCount : 0;
  r.regionIndex = 0;
  r.regionCount = 1;
  r.regionLengths[0] = part != nullptr ? part->frameCount : 0;
  r.meanPitchNote = r.meanPitchRecord = meanPitchNote;
  r.meanLevelNote = meanLevelNote;
  r.meanLevelRecord = meanLevelNote;
  if (part != nullptr && !part->segmentLevels.empty()) r.regionValue = part->segmentLevels[0];
  if (seq.dump->file.WriteUnitRecord(r)) {
    WriteFrames(seq, note, singer, note.startFrame, note.endFrame, true, period, offset);
  }
}

}  // namespace synseq
