/*
 * Keeps each track as an ordered list of owned regions laid end to end on one time line, with
 * parallel start times, a running total and a coarse grid that maps each gridStep slot to a region
 * near the one covering that time. Adding, inserting, removing and popping regions keep starts_,
 * total_ and grid_ in step, and AddFrame routes a frame to the region whose start precedes its
 * absolute time. ReadBody rebuilds the regions through AddRegion, while WriteBody and
 * WriteFrameIndex borrow stream.trackCounter so that written frames carry the track's number.
 * CSMSGeneric owns a vector of tracks, and its kind fixes how many of them are read, written and
 * indexed.
 */
#include "sms/sms_generic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "sms/sms_collection.h"
#include "voicedb/chunk_stream.h"

namespace {

// Tolerance for comparing times at region boundaries, so a time a rounding error before a start
// still counts as that start.
constexpr double kTol = 1e-8;
constexpr std::uint32_t kNoFile = 1;
// Smallest stored region chunk: header, end time, kind, P, E.
constexpr std::uint64_t kMinRegionChunkBytes = 8 + 8 + 1 + 1 + 1;
// Lower bound on one stored track chunk; CanHold uses it to reject track counts that the remaining
// stream could not contain.
constexpr std::uint64_t kMinChunkBytes = 8;

std::int64_t GridSizeFor(double total, double step) {
  double size = std::trunc(total / step + 1.0);
  if (!(size >= 1.0)) size = 1.0;
  return static_cast<std::int64_t>(std::min(size, kMaxStoredDuration / 0.25 + 2.0));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CSMSGenericTrack

CSMSGenericTrack::CSMSGenericTrack() : CChunk(MakeChunkId("GTRK")) {}

CSMSGenericTrack::~CSMSGenericTrack() { Clear(1); }

// With deleteRegions zero the regions are only forgotten and stay with whoever holds them. Scoring
// notes are always dropped.
void CSMSGenericTrack::Clear(std::int32_t deleteRegions) {
  if (deleteRegions) {
    for (CSMSRegion* r : regions_) delete r;
  }
  regions_.clear();
  starts_.clear();
  grid_.clear();
  scoringNotes_.reset();
  total_ = 0.0;
}

// Every region but the last ends where the next starts, even if its own end time differs. Only the
// last region uses its GetEndTime.
double CSMSGenericTrack::EndOf(std::size_t r) const {
  if (r + 1 < regions_.size()) return starts_[r + 1];
  return starts_[r] + regions_[r]->GetEndTime();
}

// Linear scan from `from` for the first region whose [start, end - kTol) holds the time. When none
// does (time past the end, or in the last kTol of the last region) it falls back to the last
// region, or to 0 when there are none.
std::uint32_t CSMSGenericTrack::Covering(double time, std::uint32_t from) const {
  for (std::size_t r = from; r < regions_.size(); ++r) {
    if (starts_[r] <= time && time < EndOf(r) - kTol) return static_cast<std::uint32_t>(r);
  }
  return regions_.empty() ? 0 : static_cast<std::uint32_t>(regions_.size() - 1);
}

// Each slot scans from region 0, so a full rebuild costs slots times regions.
void CSMSGenericTrack::RecomputeGrid(std::size_t from) {
  for (std::size_t k = from; k < grid_.size(); ++k) grid_[k] = Covering(static_cast<double>(k) * gridStep, 0);
}

// Returns 3 without taking the region for a null region, a position below -1, a non-finite or
// negative duration, or a total that would pass kMaxStoredDuration.
std::uint32_t CSMSGenericTrack::AddRegion(CSMSRegion* region, std::int32_t position) {
  if (region == nullptr || position < -1) return 3;
  const double duration = region->GetEndTime();
  if (!std::isfinite(duration) || duration < 0.0 || total_ + duration > kMaxStoredDuration) return 3;
  const std::size_t n = regions_.size();
  if (position == -1 || static_cast<std::size_t>(position) >= n) {
    const double start = total_;
    // Appending: with total 1.0 and a 0.5 s region, 7 slots are wanted against 5 held. Slots 5 and
    // 6 get the new index n, and older slots stay as they were, because GetFrameAtTime walks from
    // the slot's hint to the exact region.
    const std::int64_t wanted = GridSizeFor(total_ + duration, gridStep);
    regions_.push_back(region);
    starts_.push_back(start);
    if (wanted > static_cast<std::int64_t>(grid_.size())) grid_.resize(static_cast<std::size_t>(wanted), static_cast<std::uint32_t>(n));
    total_ += duration;
    return 0;
  }
  const std::size_t p = static_cast<std::size_t>(position);
  regions_.insert(regions_.begin() + static_cast<std::ptrdiff_t>(p), region);
  // The inserted region takes the start of the region it displaces, every later region moves back
  // by its duration, and the whole grid is rebuilt.
  starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(p), starts_[p]);
  for (std::size_t r = p + 1; r < starts_.size(); ++r) starts_[r] += duration;
  total_ += duration;
  grid_.assign(static_cast<std::size_t>(GridSizeFor(total_, gridStep)), 0);
  RecomputeGrid(0);
  return 0;
}

// With deleteRegion zero the caller must already hold the pointer, since the track forgets it.
// Out-of-range indexes return 3.
std::uint32_t CSMSGenericTrack::RemoveRegion(std::int32_t index, std::int32_t deleteRegion) {
  if (regions_.empty() || index < 0 || index >= GetRegionCount()) return 3;
  const std::size_t i = static_cast<std::size_t>(index);
  CSMSRegion* region = regions_[i];
  if (regions_.size() == 1) {
    if (deleteRegion) delete region;
    regions_.clear();
    starts_.clear();
    grid_.clear();
    total_ = 0.0;
    return 0;
  }
  const double duration = region->GetEndTime();
  total_ -= duration;
  regions_.erase(regions_.begin() + index);
  starts_.erase(starts_.begin() + index);
  for (std::size_t r = i; r < starts_.size(); ++r) starts_[r] -= duration;
  if (deleteRegion) delete region;
  // One region left: every slot names region 0, and the grid is not shrunk.
  if (regions_.size() == 1) {
    std::fill(grid_.begin(), grid_.end(), 0u);
    return 0;
  }
  std::int64_t from = 0;
  // Rebuild from one slot before the preceding region's start, because only slots from there on
  // can change. With that start at 2.0 s and a step of 0.25 s, rebuilding begins at slot 7. The
  // clamp keeps the first slot inside the grid.
  if (index > 0) from = static_cast<std::int64_t>(std::max(0.0, starts_[i - 1] / gridStep - 1.0));
  from = std::min<std::int64_t>(from, static_cast<std::int64_t>(grid_.size()) - 1);
  RecomputeGrid(static_cast<std::size_t>(std::max<std::int64_t>(from, 0)));
  return 0;
}

// Always deletes the region. Trimming the grid is enough, since the remaining regions keep their
// starts, so the remaining slots stay valid.
std::uint32_t CSMSGenericTrack::RemoveLastRegion() {
  if (regions_.empty()) return 3;
  CSMSRegion* last = regions_.back();
  total_ -= last->GetEndTime();
  regions_.pop_back();
  starts_.pop_back();
  delete last;
  grid_.resize(static_cast<std::size_t>(GridSizeFor(total_, gridStep)), 0);
  return 0;
}

// Like RemoveLastRegion, but the region goes to the caller, who then owns it. Returns 4 for a null
// `out` and 3 for an empty track.
std::uint32_t CSMSGenericTrack::PopLastRegion(CSMSRegion** out) {
  if (out == nullptr) return 4;
  if (regions_.empty()) return 3;
  *out = regions_.back();
  total_ -= (*out)->GetEndTime();
  regions_.pop_back();
  starts_.pop_back();
  grid_.resize(static_cast<std::size_t>(GridSizeFor(total_, gridStep)), 0);
  return 0;
}

// Takes ownership. The frame is deleted when there are no regions, its time is not finite, or it
// lies before the first start. A null frame just returns 3.
std::uint32_t CSMSGenericTrack::AddFrame(CSMSFrame* frame) {
  if (frame == nullptr) return 3;
  if (regions_.empty() || !std::isfinite(frame->time) || frame->time < starts_[0] - kTol) {
    delete frame;
    return 3;
  }
  std::size_t r = 0;
  // With one region the time is kept as given. Otherwise the last region is assumed, and when the
  // time lies before its start the loop searches downward for the latest region starting at or
  // before it. The time is then made relative to that start.
  if (regions_.size() > 1) {
    r = regions_.size() - 1;
    if (frame->time < starts_[r] - kTol) {
      for (std::size_t k = regions_.size(); k-- > 0;) {
        if (starts_[k] <= frame->time + kTol) {
          r = k;
          break;
        }
      }
    }
    frame->time -= starts_[r];
  }
  CSMSRegion* region = regions_[r];
  // The qualified call goes straight to the collection and skips CSMSRegion::AddFrame, so the
  // region's running statistics are not updated.
  region->CSMSFrameCollection::AddFrame(frame);
  // Only a frame in the last region can extend the total, and never past kMaxStoredDuration.
  if (r + 1 == regions_.size()) {
    const double end = starts_[r] + region->GetEndTime();
    if (end > total_ && end <= kMaxStoredDuration) total_ = end;
  }
  return 0;
}

std::int32_t CSMSGenericTrack::FrameCount() const {
  std::int64_t n = 0;
  for (const CSMSRegion* r : regions_) n += r->GetFrameCount();
  // Summed in 64 bits, then clamped to the int32 range.
  return static_cast<std::int32_t>(std::min<std::int64_t>(n, 0x7FFFFFFF));
}

// 16 bytes per frame (8-byte position and 8-byte time, as WriteFrames puts them) plus 16 for the
// header WriteFrameIndex writes (4 + 8 + 4).
std::int64_t CSMSGenericTrack::IndexSize() const { return 16 * (static_cast<std::int64_t>(FrameCount()) + 1); }

// Collects analysis values 91 to 110 for every frame in track order, taking a loaded copy from the
// data file when the region has one. Each output is then 0.375 times the sum, over coefficients 1
// to 19, of |2(c[i+2d] - c[i-2d]) + c[i+d] - c[i-d]|. Frame indexes are clamped to the ends, so
// with d = 2 frame 0 uses frames 0, 4, 0 and 2.
void CSMSGenericTrack::ComputeSpectralChange(std::unique_ptr<float[]>* values, std::int32_t* count) const {
  if (values) values->reset();
  if (count) *count = 0;
  const std::int32_t N = FrameCount();
  if (N < 1 || values == nullptr) return;
  std::vector<float> c(static_cast<std::size_t>(N) * 20, 0.0f);
  std::int32_t n = 0;
  CSMSFrame scratch;
  for (const CSMSRegion* region : regions_) {
    for (std::int32_t i = 0; i < region->GetFrameCount(); ++i, ++n) {
      const CSMSFrame* frame = region->FrameAt(i);
      if (region->GetDataFile() != nullptr && region->GetFrame(i, &scratch) == 0) frame = &scratch;
      for (int k = 0; k < 20; ++k) c[static_cast<std::size_t>(n) * 20 + k] = frame->AnalysisValue(91 + k);
    }
  }
  // d is a fixed time span divided by the hop, rounded and clamped to [0, N]. A hop that is not
  // positive or not finite gives d = 0, so every difference cancels to 0.
  double dd = hop > 0.0 && std::isfinite(hop) ? std::trunc(0.023219954648526078 / hop + 0.5) : 0.0;
  const std::int32_t d = static_cast<std::int32_t>(std::clamp(dd, 0.0, static_cast<double>(N)));
  values->reset(new (std::nothrow) float[static_cast<std::size_t>(N)]);
  // On allocation failure `values` stays null and `count` stays 0.
  if (!*values) return;
  auto at = [&](std::int32_t frame, int k) { return c[static_cast<std::size_t>(std::clamp(frame, 0, N - 1)) * 20 + k]; };
  for (std::int32_t i = 0; i < N; ++i) {
    float sum = 0.0f;
    for (int k = 1; k < 20; ++k) {
      sum += 0.375f * std::fabs(2.0f * (at(i + 2 * d, k) - at(i - 2 * d, k)) + at(i + d, k) - at(i - d, k));
    }
    (*values)[i] = sum;
  }
  if (count) *count = N;
}

std::int32_t CSMSGenericTrack::GetFrameAtTime(double t, CSMSFrame* out, std::uint64_t mask,
                                              const FrameFetchExpansion* expansion, float a, float s,
                                              std::int32_t full) const {
  // Negative or NaN times read as 0.
  if (regions_.empty() || grid_.empty() || out == nullptr) return 3;
  if (!(t >= 0.0)) t = 0.0;
  // The slot index is capped at the last slot, so late times start from the last hint. The two
  // loops then move to the last region starting at or before t.
  const double k = std::min(std::trunc(t / gridStep), static_cast<double>(grid_.size() - 1));
  std::size_t r = std::min<std::size_t>(grid_[static_cast<std::size_t>(k)], regions_.size() - 1);
  while (r > 0 && starts_[r] > t + kTol) --r;
  while (r + 1 < regions_.size() && starts_[r + 1] <= t + kTol) ++r;
  if (starts_[r] > t + kTol) return 3;
  const CSMSRegion* region = regions_[r];
  const std::int32_t n = region->GetFrameCount();
  const double relative = t - starts_[r];
  // In the gap between a region's last frame and the next region, when both regions have frames,
  // the two neighbouring frames are blended by how far t lies into the gap. With starts 0 and 1.0,
  // a last frame at 0.9 and t = 0.95, the span is 0.1 and w = 0.5.
  if (n >= 1 && r + 1 < regions_.size() && regions_[r + 1]->GetFrameCount() >= 1) {
    const double lastTime = region->FrameAt(n - 1)->time;
    if (relative > lastTime + kTol) {
      CSMSFrame last, first;
      region->GetFrame(n - 1, &last);
      regions_[r + 1]->GetFrame(0, &first);
      const double span = starts_[r + 1] - starts_[r] - lastTime;
      const float w = span > 0.0 ? static_cast<float>((relative - lastTime) / span) : 1.0f;
      BlendNeighbourFrames(last, first, out, mask, std::clamp(w, 0.0f, 1.0f), full);
      out->time = t;
      return 0;
    }
  }
  // Any other time is asked of the region in relative time, and any failure there is reported as
  // 3. Either way out->time is set to the absolute t.
  std::int32_t status = region->GetFrameAtTime(relative, out, mask, expansion, a, s, full);
  out->time = t;
  return status == 0 ? 0 : 3;
}

// Writes the 16-byte header counted by IndexSize. Each region then writes its frames with its
// start as offset, so the index times are absolute.
void CSMSGenericTrack::WriteFrameIndex(CChunkStream& stream) {
  CSMSCollection* index = stream.collection;
  if (index == nullptr) return;
  index->PutIndex32(trackNumber);
  index->PutIndexBytes(&total_, 8);
  index->PutIndex32(static_cast<std::uint32_t>(FrameCount()));
  // Frames carry their track's number.
  const std::uint32_t counter = stream.trackCounter;
  // Swapped so that WriteFrames tags frames with this track's number, then restored so numbering
  // for later tracks continues.
  stream.trackCounter = trackNumber;
  for (std::size_t r = 0; r < regions_.size(); ++r) regions_[r]->WriteFrames(stream, starts_[r]);
  stream.trackCounter = counter;
}

// With an index, each entry is either kept as an offset into the data file or read at once by
// seeking to it. Without one, frames are read in place for as long as FRM or FRM2 chunks follow.
// Both paths clear every region's frames first and hand the frames to AddFrame, which places them
// by absolute time.
std::uint32_t CSMSGenericTrack::LoadFrameIndex(CChunkStream& stream) {
  CSMSCollection* index = stream.collection;
  const bool withIndex = index != nullptr && index->HasIndex();
  std::uint32_t count = 0;
  if (withIndex) {
    double total = 0.0;
    if (!index->GetIndex32(&trackNumber) || !index->GetIndexBytes(&total, 8) || !index->GetIndex32(&count)) {
      return kChunkBadData;
    }
    // Each entry is 16 bytes, so a count the remaining index cannot hold is rejected before any
    // frame is made.
    if (count > index->IndexRemaining() / 16) return kChunkBadData;
  }
  for (CSMSRegion* region : regions_) {
    region->ClearFrames(1);
    if (stream.dataFileFlag) region->SetDataFile(stream.GetFile(), stream.containerTag);
    else region->SetDataFile(nullptr);
  }
  if (withIndex) {
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint64_t position = 0;
      double time = 0.0;
      index->GetIndexBytes(&position, 8);
      index->GetIndexBytes(&time, 8);
      // Positions must fit the signed seek type and times must be finite.
      if (position > static_cast<std::uint64_t>(INT64_MAX) || !std::isfinite(time)) return kChunkBadData;
      CSMSFrame* frame = new (std::nothrow) CSMSFrame();
      if (frame == nullptr) return 1;
      if (stream.dataFileFlag) {
        frame->SetOffset(static_cast<std::int64_t>(position));
      } else {
        // The limit is lifted so the seek can reach the frame anywhere, then restored before the
        // status is checked.
        const std::int64_t limit = stream.SetLimit(INT64_MAX);
        stream.Seek(static_cast<std::int64_t>(position));
        const std::uint32_t status = frame->Read(stream);
        stream.SetLimit(limit);
        if (status != 0) {
          delete frame;
          return kChunkBadData;
        }
      }
      frame->time = time;
      frame->tag = trackNumber;
      // AddFrame deletes the frame itself on failure.
      if (AddFrame(frame) != 0) return kChunkBadData;
    }
    return 0;
  }
  // Without an index the frames follow in the stream.
  while (stream.Remaining() >= 8) {
    // Only peeks at the header and seeks back, so frame->Read sees the whole chunk. A chunk of any
    // other id ends the list, with the stream left at it.
    CDummyChunk header;
    const std::int64_t at = stream.GetPosition();
    header.Read(stream);
    stream.Seek(at);
    if (stream.Failed()) return kChunkBadData;
    if (header.GetId() != MakeChunkId("FRM ") && header.GetId() != MakeChunkId("FRM2")) break;
    CSMSFrame* frame = new (std::nothrow) CSMSFrame();
    if (frame == nullptr) return 1;
    if (frame->Read(stream) != 0) {
      delete frame;
      return kChunkBadData;
    }
    frame->tag = trackNumber;
    if (stream.dataFileFlag) frame->ReleaseGroups(kFrameFullMask, 0, 0);
    if (AddFrame(frame) != 0) return kChunkBadData;
  }
  return 0;
}

void CSMSGenericTrack::QuantiseFrames(const CCodebook* codebooks) {
  for (CSMSRegion* r : regions_) r->QuantiseFrames(codebooks);
}

void CSMSGenericTrack::SetDataFile(CDataFile* file) {
  for (CSMSRegion* r : regions_) r->SetDataFile(file);
}

bool CSMSGenericTrack::AnyScoringIndex() const {
  // A scoringNoteIndex of -1 means the region refers to no scoring note.
  return std::any_of(regions_.begin(), regions_.end(), [](const CSMSRegion* r) { return r->scoringNoteIndex != -1; });
}

// Clears the track first. A failure after some regions were appended leaves them owned by the
// track.
std::uint32_t CSMSGenericTrack::ReadBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kNoFile;
  Clear(1);
  auto fail = [&]() -> std::uint32_t {
    stream.SetFailed();
    return kChunkBadData;
  };
  stream.Read32(trackNumber);
  std::uint32_t word = 0;
  stream.Read32(word);
  // A field word never exceeds 15 when written, and a stored float's bits read as u32 are far
  // above 15, so this picks the older layout. Defaults are then set so that a rewrite uses the
  // newer layout with all four fields.
  if (word > 15) {
    // Older layout: no field word; these four bytes are the highest frequency.
    std::memcpy(&highestFrequency, &word, 4);
    stream.Read64(hop);
    stream.Read32(value4);
    value8 = 11;
    fieldWord = 15;
  } else {
    fieldWord = word;
    if (word & 1) stream.Read32(highestFrequency);
    if (word & 2) stream.Read64(hop);
    if (word & 4) stream.Read32(value4);
    if (word & 8) stream.ReadBytes(&value8, 1);
  }
  std::uint32_t n = 0;
  stream.Read32(n);
  // Rejects failed reads, a hop that is not positive and finite, and a region count above the
  // int32 range or beyond what the remaining bytes could hold at kMinRegionChunkBytes each, all
  // before allocating.
  if (stream.Failed() || !(hop > 0.0) || !std::isfinite(hop) || n > 0x7FFFFFFF || !stream.Require(n, kMinRegionChunkBytes)) {
    return fail();
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    CSMSRegion* region = new (std::nothrow) CSMSRegion();
    if (region == nullptr) return 1;
    const std::uint32_t status = region->CChunk::Read(stream);
    // Each region gets the track's hop. A region that AddRegion rejects (for example one passing
    // the duration cap) is deleted here.
    region->SetPeriod(hop);
    if (AddRegion(region, -1) != 0) {
      delete region;
      return fail();
    }
    // Checked after appending, so a partly read region is already owned by the track and freed
    // with it.
    if (status != 0) return fail();
  }
  // A scoring-note chunk follows only when some region refers to a note.
  if (AnyScoringIndex()) {
    scoringNotes_.reset(new (std::nothrow) CScoringNoteArray());
    if (!scoringNotes_ || scoringNotes_->Read(stream) != 0) return fail();
  }
  return stream.Failed() ? kChunkBadData : 0;
}

std::uint32_t CSMSGenericTrack::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kNoFile;
  // Tracks written in order take consecutive numbers from the stream's counter, and trackNumber is
  // overwritten.
  trackNumber = stream.trackCounter++;
  stream.Write32(trackNumber);
  // Masked to four bits, so a reader never takes a value above 15 for the older layout.
  const std::uint32_t W = fieldWord & 15;
  stream.Write32(W);
  if (W & 1) stream.Write32(highestFrequency);
  if (W & 2) stream.Write64(hop);
  if (W & 4) stream.Write32(value4);
  if (W & 8) stream.WriteBytes(&value8, 1);
  stream.Write32(static_cast<std::uint32_t>(regions_.size()));
  // Frames written with the regions carry this track's number.
  const std::uint32_t counter = stream.trackCounter;
  stream.trackCounter = trackNumber;
  for (CSMSRegion* r : regions_) r->CChunk::Write(stream);
  stream.trackCounter = counter;
  if (scoringNotes_ && AnyScoringIndex()) scoringNotes_->Write(stream);
  return stream.Failed() ? kChunkBadData : 0;
}

// ---------------------------------------------------------------------------------------
// CSMSGeneric

CSMSGeneric::CSMSGeneric() : CChunk(MakeChunkId("GEN ")) {}

CSMSGeneric::~CSMSGeneric() { ClearTracks(1); }

// Kinds 1, 2 and 3 mean 1, 2 and 4 tracks. Any other kind gives 0, so ReadBody reads no tracks and
// WriteBody returns 3.
std::int32_t CSMSGeneric::TrackCountOfKind(std::uint8_t kind) {
  switch (kind) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    default: return 0;
  }
}

// -1 appends. A position may equal the count. On failure the track is deleted.
std::uint32_t CSMSGeneric::InsertTrack(std::int32_t position, CSMSGenericTrack* track) {
  if (position == -1) position = GetTrackCount();
  if (position < 0 || position > GetTrackCount() || track == nullptr) {
    delete track;  // ownership was taken
    return 6;
  }
  tracks_.insert(tracks_.begin() + position, track);
  return 0;
}

CSMSGenericTrack* CSMSGeneric::NewTrack(std::int32_t position) {
  CSMSGenericTrack* track = new (std::nothrow) CSMSGenericTrack();
  if (track == nullptr) return nullptr;
  return InsertTrack(position, track) == 0 ? track : nullptr;
}

std::uint32_t CSMSGeneric::ReplaceTrack(std::int32_t i, CSMSGenericTrack* track) {
  // Unlike InsertTrack, a failure leaves the track with the caller.
  if (track == nullptr || i < 0 || i >= GetTrackCount()) return 6;
  CSMSGenericTrack*& slot = tracks_[static_cast<std::size_t>(i)];
  // Replacing a track by itself keeps it (deleting it would leave the entry dangling).
  if (slot != track) {
    delete slot;
    slot = track;
  }
  return 0;
}

std::uint32_t CSMSGeneric::RemoveTrack(std::int32_t i, std::int32_t deleteTrack) {
  if (i < 0 || i >= GetTrackCount()) return 6;
  if (deleteTrack) delete tracks_[static_cast<std::size_t>(i)];
  tracks_.erase(tracks_.begin() + i);
  return 0;
}

void CSMSGeneric::ClearTracks(std::int32_t deleteTracks) {
  if (deleteTracks) {
    for (CSMSGenericTrack* t : tracks_) delete t;
  }
  tracks_.clear();
}

CSMSGenericTrack* CSMSGeneric::LastTrack() const { return tracks_.empty() ? nullptr : tracks_.back(); }

std::int64_t CSMSGeneric::IndexSize() const {
  std::int64_t size = 0;
  // Only the tracks the kind calls for are counted, the same ones WriteFrameIndexes writes, so the
  // size matches what is written.
  const std::int32_t n = std::min(GetTrackCount(), TrackCountOfKind(kind));
  for (std::int32_t i = 0; i < n; ++i) size += tracks_[static_cast<std::size_t>(i)]->IndexSize();
  return size;
}

std::uint32_t CSMSGeneric::WriteFrameIndexes(CChunkStream& stream) {
  if (!stream.HasFile()) return 1;
  if (tracks_.empty()) return 3;
  const std::int32_t n = std::min(GetTrackCount(), TrackCountOfKind(kind));
  for (std::int32_t i = 0; i < n; ++i) tracks_[static_cast<std::size_t>(i)]->WriteFrameIndex(stream);
  return 0;
}

// Loads every held track, whatever the kind, in track order, and stops at the first failure.
std::uint32_t CSMSGeneric::LoadFrameIndexes(CChunkStream& stream) {
  if (!stream.HasFile()) return 1;
  if (tracks_.empty()) return 3;
  for (CSMSGenericTrack* t : tracks_) {
    const std::uint32_t status = t->LoadFrameIndex(stream);
    if (status != 0) return status;
  }
  return 0;
}

void CSMSGeneric::QuantiseFrames(const CCodebook* codebooks) {
  if (codebooks == nullptr) return;
  for (CSMSGenericTrack* t : tracks_) t->QuantiseFrames(codebooks);
}

std::uint32_t CSMSGeneric::ReadBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kNoFile;
  ClearTracks(1);
  stream.ReadBytes(&kind, 1);
  const std::int32_t n = TrackCountOfKind(kind);
  // The track count is bounded by the remaining bytes before any track is allocated.
  if (stream.Failed() || !stream.CanHold(static_cast<std::uint64_t>(n), kMinChunkBytes)) {
    stream.SetFailed();
    return kChunkBadData;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    CSMSGenericTrack* track = new (std::nothrow) CSMSGenericTrack();
    if (track == nullptr) return 1;
    const std::uint32_t status = track->Read(stream);
    // Stored before its status is checked, so a partly read track is still freed by ClearTracks or
    // the destructor.
    tracks_.push_back(track);
    if (status != 0) {
      stream.SetFailed();
      return kChunkBadData;
    }
  }
  return 0;
}

std::uint32_t CSMSGeneric::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kNoFile;
  if (tracks_.empty()) return 2;
  const std::int32_t n = TrackCountOfKind(kind);
  // Only the first n tracks are written, and tracks beyond the kind's count are left out.
  if (n == 0 || GetTrackCount() < n) return 3;  // a reader would expect the kind's tracks
  stream.WriteBytes(&kind, 1);
  for (std::int32_t i = 0; i < n; ++i) tracks_[static_cast<std::size_t>(i)]->Write(stream);
  return stream.Failed() ? kChunkBadData : 0;
}
