/*
 * Each region holds a frame collection plus running statistics, optional blocks and envelopes,
 * stored as an "RGN " chunk body whose optional parts are gated by the presence and envelopeBits
 * bytes in the same order for reading, writing and copying. Frames added through AddFrame first
 * update the running means and the union and peak envelopes. An optional frame list follows the
 * fixed part, and its position is remembered so that ReadStoredCount, ReadFrameAt and
 * FindFramesAround can seek back and scan it later. When the stream's collection is building an
 * index, WriteFrames also records a position/time pair for each frame.
 */
#include "sms/sms_region.h"

#include <cmath>
#include <cstring>
#include <new>

#include "sms/sms_collection.h"
#include "voicedb/chunk_stream.h"

namespace {

constexpr std::uint32_t kNoFile = 1;
// Smallest stored frame chunk: header, tag, time, flags.
constexpr std::uint64_t kMinFrameChunkBytes = 8 + 4 + 8 + 4;

}  // namespace

// Sets the vertex of the parabola through point i and its neighbours into `peaks`
// (sms_region_analysis.cpp).
void FitPeakVertex(const CEnvelope& envelope, std::int32_t i, float gain, CEnvelope& peaks);

namespace {

// Rejects NaN, infinities, negatives and anything past kMaxStoredDuration.
bool ValidDuration(double t) { return std::isfinite(t) && t >= 0.0 && t <= kMaxStoredDuration; }

// Folds x into a mean of n earlier values: a mean of 2 over 3 values with x = 6 gives (6 + 6) / 4
// = 3.
float RunningMean(float mean, float x, std::int32_t n) {
  return static_cast<float>((static_cast<float>(n) * mean + x) / static_cast<float>(n + 1));
}

}  // namespace

CSMSRegion::CSMSRegion() : CChunk(MakeChunkId("RGN ")) {
  uniform_ = 1;
  envelopes[0].Configure(3, 1, 1, -20000.0f, 20000.0f, 0.0f, 1, 0, 0);
  peakEnvelope.Configure(3, 1, 1, -20000.0f, 20000.0f, 0.0f, 1, 0, 0);
  densityEnvelope.Configure(3, 1, 1, -20000.0f, 20000.0f, 0.0f, 1, 0, 0);
  unionEnvelope.Configure(3, 1, 1, -20000.0f, 20000.0f, 0.0f, 1, 0, 0);
  ResetStatistics();
}

CSMSRegion::~CSMSRegion() = default;

// Clears bit 0 of envelopeBits and zeroes the means. markA, markB and the envelopes keep their
// values.
void CSMSRegion::ResetStatistics() {
  envelopeBits &= ~1u;
  value0 = 0;
  meanPitch = 0.0f;
  std::memset(scalarMeans, 0, sizeof(scalarMeans));
  std::memset(coefficientMeans, 0, sizeof(coefficientMeans));
  std::memset(valueMeans, 0, sizeof(valueMeans));
  std::memset(group14Means, 0, sizeof(group14Means));
}

void CSMSRegion::UpdateStatistics(const CSMSFrame& frame) {
  // count_ still excludes this frame, because AddFrame calls this before adding it, so each mean
  // is weighted by the frames already held.
  const std::int32_t n = count_;
  // analysisFlags bit 4 gates the means, bit 1 the union envelope, and bit 2 the peak envelope.
  if (analysisFlags & 4) {
    if (frame.HasGroup(frame_group::kAnalysisBlock) && frame.analysisBlock.data()) {
      static constexpr std::int32_t kScalarWords[6] = {9, 6, 8, 1, 5, 7};  // bytes 36, 24, 32, 4, 20, 28
      for (int k = 0; k < 6; ++k) scalarMeans[k] = RunningMean(scalarMeans[k], frame.AnalysisValue(kScalarWords[k]), n);
      for (int k = 0; k < 20; ++k) coefficientMeans[k] = RunningMean(coefficientMeans[k], frame.AnalysisValue(91 + k), n);
      for (int k = 0; k < 40; ++k) valueMeans[k] = RunningMean(valueMeans[k], frame.AnalysisValue(11 + k), n);
    }
    if (frame.HasGroup(frame_group::kPitch)) {
      const bool inCents = (frame.flags & kFrameFlagPitchInCents) != 0;
      // A pitch in cents counts as pitched above kNoLevel, and one in frequency above 0. Only
      // pitched frames move meanPitch, which is kept in cents.
      const bool pitched = inCents ? frame.pitch > kNoLevel : frame.pitch > 0.0f;
      const float cents = inCents ? frame.pitch : FrequencyToCents(frame.pitch);
      if (pitched) meanPitch = RunningMean(meanPitch, cents, n);
    }
    if (frame.HasGroup(frame_group::kGroup14Block) && frame.group14Block.data()) {
      for (int k = 0; k < 7; ++k) {
        float v;
        // Copied bytewise into a float, since the block is raw bytes.
        std::memcpy(&v, frame.group14Block.data() + 4 * k, 4);
        group14Means[k] = RunningMean(group14Means[k], v, n);
      }
    }
  }
  const CEnvelope* e = frame.HasGroup(frame_group::kMagnitudeEnvelope) ? frame.magnitudeEnvelope.get() : nullptr;
  if ((analysisFlags & 1) && e != nullptr) {
    // Every point of the frame's magnitude envelope is set into the union envelope.
    for (std::int32_t i = 0; i < e->GetPointCount(); ++i) unionEnvelope.SetValue(e->PointAt(i).position, e->PointAt(i).value);
  }
  if ((analysisFlags & 2) && e != nullptr && e->GetPointCount() >= 3) {
    const float gain = frame.HasGroup(frame_group::kSinusoidGain) ? frame.sinusoidGain : 0.0f;
    for (std::int32_t i = 1; i + 1 < e->GetPointCount(); ++i) {
      const float v = e->PointAt(i).value;
      // Only interior points strictly above both neighbours are fitted. The first and last points
      // never count as peaks.
      if (v > e->PointAt(i - 1).value && v > e->PointAt(i + 1).value) FitPeakVertex(*e, i, gain, peakEnvelope);
    }
  }
}

std::int32_t CSMSRegion::AddFrame(CSMSFrame* frame) {
  // A null frame adds nothing and returns 0.
  if (frame == nullptr) return 0;
  UpdateStatistics(*frame);
  return CSMSFrameCollection::AddFrame(frame);
}

std::uint32_t CSMSRegion::ReadBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kNoFile;
  DeleteFrames();
  auto fail = [&]() -> std::uint32_t {
    stream.SetFailed();
    return kChunkBadData;
  };
  // The end time is checked before it is stored, so a bad duration never reaches the track's
  // totals.
  double end = 0.0;
  stream.Read64(end);
  if (stream.Failed() || !ValidDuration(end)) return fail();
  endTime_ = end;
  stream.ReadBytes(&kindByte, 1);
  stream.ReadBytes(&presence, 1);
  if (presence & 1) {
    stream.Read32(statisticsMask);
    const std::uint32_t M = statisticsMask;
    if (M & 1) stream.Read32(value0);
    if (M & 2) stream.Read32(meanPitch);
    for (int k = 0; k < 6; ++k) {
      if (M & (4u << k)) stream.Read32(scalarMeans[k]);
    }
    if (M & 0x100) stream.Read64(markA);
    if (M & 0x200) stream.Read64(markB);
    if (M & 0x400) for (float& v : coefficientMeans) stream.Read32(v);
    if (M & 0x800) for (float& v : valueMeans) stream.Read32(v);
    if (M & 0x1000) for (float& v : group14Means) stream.Read32(v);
  }
  if (presence & 2) {
    std::uint8_t b = 0;
    stream.ReadBytes(&b, 1);
    classByte = static_cast<std::int8_t>(b);
  }
  if (presence & 4) stream.Read32(scoringNoteIndex);
  if (presence & 8) {
    std::uint32_t n = 0;
    stream.Read32(n);
    if (stream.Failed() || n > 0x7FFFFFFF || ReadRecords(stream, static_cast<std::int32_t>(n)) != 0) return fail();
  }
  if (presence & 0x10) {
    std::uint32_t n = 0;
    stream.Read32(n);
    // At most 10 values are kept.
    valueCount = static_cast<std::int32_t>(n > 10 ? 10 : n);
    for (std::int32_t i = 0; i < valueCount; ++i) stream.Read64(values[i]);
  }
  if (presence & 0x20) {
    // Block buffers are allocated on first need and reused on later reads.
    if (!block24) block24.reset(new (std::nothrow) std::uint8_t[24]());
    if (!block24) return fail();
    stream.ReadBytes(block24.get(), 24);
    stream.Read32(block24Values[0]);
    stream.Read32(block24Values[1]);
  }
  if (presence & 0x40) {
    if (!block48) block48.reset(new (std::nothrow) std::uint8_t[48]());
    if (!block48) return fail();
    stream.ReadBytes(block48.get(), 48);
  }
  stream.ReadBytes(&envelopeBits, 1);
  if (stream.Failed()) return fail();
  for (int k = 0; k < 5; ++k) {
    if ((envelopeBits & (1u << k)) && envelopes[k].Read(stream) != 0) return fail();
  }
  if (envelopeBits & 0x20) {
    if (!optionalEnvelope) optionalEnvelope.reset(new (std::nothrow) CEnvelope());
    if (!optionalEnvelope || optionalEnvelope->Read(stream) != 0) return fail();
  } else {
    // Without bit 0x20 any previous optional envelope is dropped.
    optionalEnvelope.reset();
  }
  if (envelopeBits & 0x40) {
    stream.Read32(twoValues[0]);
    stream.Read32(twoValues[1]);
  }
  if (stream.Failed()) return fail();
  // A region written without its frame list ends here.
  frameListPosition = stream.Remaining() >= 4 ? stream.GetPosition() : 0;
  // Frames are loaded now only when the stream asks for it. Otherwise they are reached later
  // through frameListPosition.
  if (stream.loadFrames && frameListPosition > 0) return ReadFrames(stream, 0.0);
  return 0;
}

std::uint32_t CSMSRegion::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kNoFile;
  stream.Write64(endTime_);
  stream.WriteBytes(&kindByte, 1);
  stream.WriteBytes(&presence, 1);
  if (presence & 1) {
    const std::uint32_t M = statisticsMask;
    stream.Write32(M);
    if (M & 1) stream.Write32(value0);
    if (M & 2) stream.Write32(meanPitch);
    for (int k = 0; k < 6; ++k) {
      if (M & (4u << k)) stream.Write32(scalarMeans[k]);
    }
    if (M & 0x100) stream.Write64(markA);
    if (M & 0x200) stream.Write64(markB);
    if (M & 0x400) for (float v : coefficientMeans) stream.Write32(v);
    if (M & 0x800) for (float v : valueMeans) stream.Write32(v);
    if (M & 0x1000) for (float v : group14Means) stream.Write32(v);
  }
  if (presence & 2) {
    const std::uint8_t b = static_cast<std::uint8_t>(classByte);
    stream.WriteBytes(&b, 1);
  }
  if (presence & 4) stream.Write32(scoringNoteIndex);
  if (presence & 8) WriteRecords(stream);
  if (presence & 0x10) {
    // The count is clamped to 0 to 10 to match the values array.
    const std::int32_t n = valueCount < 0 ? 0 : (valueCount > 10 ? 10 : valueCount);
    stream.Write32(static_cast<std::uint32_t>(n));
    for (std::int32_t i = 0; i < n; ++i) stream.Write64(values[i]);
  }
  if (presence & 0x20) {
    std::uint8_t zeros[24] = {};
    // A missing block is written as zeros, so the layout's length still follows the presence bits.
    stream.WriteBytes(block24 ? block24.get() : zeros, 24);
    stream.Write32(block24Values[0]);
    stream.Write32(block24Values[1]);
  }
  if (presence & 0x40) {
    std::uint8_t zeros[48] = {};
    stream.WriteBytes(block48 ? block48.get() : zeros, 48);
  }
  stream.WriteBytes(&envelopeBits, 1);
  for (int k = 0; k < 5; ++k) {
    if (envelopeBits & (1u << k)) envelopes[k].Write(stream);
  }
  if (envelopeBits & 0x20) {
    // An empty envelope stands in when the flag is set but none is held, so a reader still finds
    // one.
    CEnvelope empty;
    (optionalEnvelope ? optionalEnvelope.get() : &empty)->Write(stream);
  }
  if (envelopeBits & 0x40) {
    stream.Write32(twoValues[0]);
    stream.Write32(twoValues[1]);
  }
  if (presence & 0x80) {
    // Recorded so the list can be found again by seeking, as after ReadBody.
    frameListPosition = stream.GetPosition();
    return WriteFrames(stream, 0.0);
  }
  return 0;
}

// Records are 16 bytes each, and the count is checked against the remaining bytes before
// allocating. A count of 0 leaves records null.
std::uint32_t CSMSRegion::ReadRecords(CChunkStream& stream, std::int32_t n) {
  if (n < 0 || !stream.Require(static_cast<std::uint64_t>(n), 16)) return kChunkBadData;
  records.reset(n > 0 ? new (std::nothrow) std::uint8_t[static_cast<std::size_t>(n) * 16] : nullptr);
  if (n > 0 && !records) return 1;
  recordCount = n;
  if (n > 0) stream.ReadBytes(records.get(), static_cast<std::size_t>(n) * 16);
  return stream.Failed() ? kChunkBadData : 0;
}

std::uint32_t CSMSRegion::WriteRecords(CChunkStream& stream) const {
  // Without a buffer a count of 0 is written, whatever recordCount says.
  const std::int32_t n = records ? recordCount : 0;
  stream.Write32(static_cast<std::uint32_t>(n));
  if (n > 0) stream.WriteBytes(records.get(), static_cast<std::size_t>(n) * 16);
  return 0;
}

// The stored times are absolute, and subtracting `offset` makes them relative to the region.
// Frames go through AddFrame, so the statistics update as they load.
std::uint32_t CSMSRegion::ReadFrames(CChunkStream& stream, double offset) {
  DeleteFrames();
  std::uint32_t n = 0;
  stream.Read32(n);
  if (stream.Failed() || !stream.Require(n, kMinFrameChunkBytes)) return kChunkBadData;
  for (std::uint32_t i = 0; i < n; ++i) {
    CSMSFrame* frame = new (std::nothrow) CSMSFrame();
    if (frame == nullptr) return 1;
    if (frame->Read(stream) != 0 || !std::isfinite(frame->time - offset)) {
      delete frame;
      stream.SetFailed();
      return kChunkBadData;
    }
    frame->time -= offset;
    if (stream.dataFileFlag) frame->ReleaseGroups(kFrameFullMask, 0, 0);
    AddFrame(frame);
  }
  if (stream.dataFileFlag) SetDataFile(stream.GetFile(), stream.containerTag);
  return 0;
}

std::uint32_t CSMSRegion::WriteFrames(CChunkStream& stream, double offset) {
  stream.Write32(static_cast<std::uint32_t>(count_));
  CSMSCollection* index = stream.collection;
  const bool building = index != nullptr && index->IsBuildingIndex();
  for (std::int32_t i = 0; i < count_; ++i) {
    CSMSFrame* frame = frames_[i];
    // The stored time is region-relative. It is made absolute only for the write and restored
    // afterwards. With a data file the frame is first filled from it, so that the full frame is
    // written.
    const double relative = frame->time;
    if (dataFile_ != nullptr) GetFrame(i, frame);
    frame->time = relative + offset;
    // The index entry is taken before the write, so its position points at the start of the
    // frame's chunk.
    if (building) {
      std::uint64_t position = static_cast<std::uint64_t>(stream.GetPosition());
      index->PutIndexBytes(&position, 8);
      index->PutIndexBytes(&frame->time, 8);
    }
    frame->tag = stream.trackCounter;
    frame->Write(stream);
    if (stream.dataFileFlag) frame->ReleaseGroups(kFrameFullMask, 0, 0);
    frame->time = relative;
  }
  if (stream.dataFileFlag) SetDataFile(stream.GetFile(), stream.containerTag);
  return stream.Failed() ? kChunkBadData : 0;
}

// Moves the stream to the list's count and leaves it there.
std::int32_t CSMSRegion::ReadStoredCount(CChunkStream& stream) const {
  if (frameListPosition < 1) return 0;
  stream.Seek(frameListPosition);
  std::uint32_t n = 0;
  stream.Read32(n);
  return static_cast<std::int32_t>(n);
}

void CSMSRegion::ReadFrameAt(CChunkStream& stream, std::int32_t i, CSMSFrame* out) const {
  if (out == nullptr || frameListPosition < 1) return;
  stream.Seek(frameListPosition);
  std::uint32_t n = 0;
  stream.Read32(n);
  if (stream.Failed() || n == 0) return;
  // -2 selects the last frame. Out-of-range indexes or a failed skip leave `out` untouched.
  const std::int64_t target = i == -2 ? static_cast<std::int64_t>(n) - 1 : i;
  if (target < 0 || target >= static_cast<std::int64_t>(n)) return;
  for (std::int64_t k = 0; k < target; ++k) {
    if (SkipNextChunk(stream) != 0 || stream.Failed()) return;
  }
  out->Read(stream);
}

// Scans the stored list in order, and the swap keeps in `before` the last frame at or before t.
// With frame times 0, 0.1 and 0.2, t = 0.15 gives 0.1 and 0.2, t = -1 gives the first frame twice,
// and t = 0.5 gives the last frame twice. `count` reports the stored count even when no frame is
// returned.
void CSMSRegion::FindFramesAround(CChunkStream& stream, double t, std::unique_ptr<CSMSFrame>* prev,
                                  std::unique_ptr<CSMSFrame>* next, std::int32_t* count) const {
  if (count) *count = 0;
  if (frameListPosition < 1) return;
  stream.Seek(frameListPosition);
  std::uint32_t n = 0;
  stream.Read32(n);
  if (stream.Failed() || n == 0) return;
  if (count) *count = static_cast<std::int32_t>(n);
  std::unique_ptr<CSMSFrame> before(new (std::nothrow) CSMSFrame());
  std::unique_ptr<CSMSFrame> after(new (std::nothrow) CSMSFrame());
  if (!before || !after) return;
  bool found = false;
  for (std::uint32_t k = 0; k < n; ++k) {
    if (after->Read(stream) != 0) break;
    if (after->time > t) {
      found = true;
      if (k == 0) before.reset();
      break;
    }
    std::swap(before, after);
  }
  if (!found) {
    // Beyond the end: both are the last frame.
    if (prev) {
      prev->reset(new (std::nothrow) CSMSFrame());
      if (*prev) before->CopyTo(prev->get(), kFrameFullMask, 1);
    }
    if (next) *next = std::move(before);
    return;
  }
  if (!before) {
    // Before the second frame: both are the first.
    if (prev) {
      prev->reset(new (std::nothrow) CSMSFrame());
      if (*prev) after->CopyTo(prev->get(), kFrameFullMask, 1);
    }
    if (next) *next = std::move(after);
    return;
  }
  if (prev) *prev = std::move(before);
  if (next) *next = std::move(after);
}

void CSMSRegion::CopyTo(CSMSRegion* dst, std::int32_t withFrames) const {
  // Only the parts flagged in presence and envelopeBits are copied, and the target's other parts
  // are left as they were.
  if (dst == nullptr || dst == this) return;
  dst->kindByte = kindByte;
  dst->presence = presence;
  if (presence & 1) {
    dst->statisticsMask = statisticsMask;
    dst->value0 = value0;
    dst->meanPitch = meanPitch;
    std::memcpy(dst->scalarMeans, scalarMeans, sizeof(scalarMeans));
    dst->markA = markA;
    dst->markB = markB;
    std::memcpy(dst->coefficientMeans, coefficientMeans, sizeof(coefficientMeans));
    std::memcpy(dst->valueMeans, valueMeans, sizeof(valueMeans));
    std::memcpy(dst->group14Means, group14Means, sizeof(group14Means));
  }
  if (presence & 2) dst->classByte = classByte;
  if (presence & 4) dst->scoringNoteIndex = scoringNoteIndex;
  if (presence & 8) {
    // A failed allocation leaves the target with no records and a count of 0.
    dst->recordCount = records ? recordCount : 0;
    dst->records.reset(dst->recordCount > 0 ? new (std::nothrow) std::uint8_t[static_cast<std::size_t>(dst->recordCount) * 16] : nullptr);
    if (dst->records) std::memcpy(dst->records.get(), records.get(), static_cast<std::size_t>(dst->recordCount) * 16);
    else dst->recordCount = 0;
  }
  if (presence & 0x10) {
    dst->valueCount = valueCount;
    std::memcpy(dst->values, values, sizeof(values));
  }
  // Blocks are copied only when the source holds them.
  if ((presence & 0x20) && block24) {
    dst->block24.reset(new (std::nothrow) std::uint8_t[24]);
    if (dst->block24) std::memcpy(dst->block24.get(), block24.get(), 24);
    dst->block24Values[0] = block24Values[0];
    dst->block24Values[1] = block24Values[1];
  }
  if ((presence & 0x40) && block48) {
    dst->block48.reset(new (std::nothrow) std::uint8_t[48]);
    if (dst->block48) std::memcpy(dst->block48.get(), block48.get(), 48);
  }
  dst->envelopeBits = envelopeBits;
  for (int k = 0; k < 5; ++k) {
    if (envelopeBits & (1u << k)) envelopes[k].CopyTo(&dst->envelopes[k]);
  }
  if ((envelopeBits & 0x20) && optionalEnvelope) {
    CEnvelope* copy = nullptr;
    optionalEnvelope->Clone(&copy);
    dst->optionalEnvelope.reset(copy);
  }
  if (envelopeBits & 0x40) {
    dst->twoValues[0] = twoValues[0];
    dst->twoValues[1] = twoValues[1];
  }
  if (withFrames) {
    dst->DeleteFrames();
    for (std::int32_t i = 0; i < count_; ++i) {
      CSMSFrame* copy = new (std::nothrow) CSMSFrame();
      if (copy == nullptr) break;
      // GetFrame gives loaded copies even for data-file frames. The base AddFrame skips the
      // statistics update, since the statistics were copied above.
      GetFrame(i, copy);
      dst->CSMSFrameCollection::AddFrame(copy);
    }
  }
  dst->uniform_ = uniform_;
  dst->period_ = period_;
  dst->endTime_ = endTime_;
}

void CSMSRegion::QuantiseFrames(const CCodebook* codebooks) {
  // Null codebooks do nothing. Otherwise every held frame is quantised with kFrameAllButCodes.
  if (codebooks == nullptr) return;
  for (std::int32_t i = 0; i < count_; ++i) frames_[i]->QuantiseToCodebooks(codebooks, kFrameAllButCodes);
}
