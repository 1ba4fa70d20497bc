// The recorded part's reads of its spectral tracks, regions and frames: the computed
// frame index, region and track reads, the frame cache and the writes that keep the
// regions' frame lists. Also the timbre frame's and vibrato section's track reads.
#include <cmath>
#include <mutex>
#include <string>

#include "sms/sms_frame.h"
#include "sms/sms_generic.h"
#include "sms/sms_region.h"
#include "voicedb/data_file.h"
#include "voicedb/db_part.h"
#include "voicedb/db_timbre.h"
#include "voicedb/db_vibrato.h"

namespace {

// Presence bit that Write sets on every region of the EpR and RES tracks only while the tree is
// written, and that is cleared on regions read through a chunk's own file.
constexpr std::uint8_t kFrameListBit = 0x80;
// When this presence bit is set, block24Values[0] and [1] hold a steady range [first, end) within
// the region's stored frames.
constexpr std::uint8_t kSteadyRangeBit = 0x20;

// Sets or clears the frame-list bit of every region of a track.
void SetFrameListBits(CSMSGenericTrack& track, bool set) {
  for (std::int32_t r = 0; r < track.GetRegionCount(); ++r) {
    CSMSRegion* region = track.GetRegion(r);
    if (region == nullptr) continue;
    if (set) region->presence |= kFrameListBit;
    else region->presence &= static_cast<std::uint8_t>(~kFrameListBit);
  }
}

// Sets or clears the frame-list bit of every region of a loaded track child.
void MarkFrameLists(CChunkArray& owner, bool set) {
  // Only children with these two names that are generic tracks are touched; a missing child or one
  // of another type is skipped.
  for (const char* name : {"EpR", "RES"}) {
    if (auto* track = dynamic_cast<CSMSGenericTrack*>(owner.FindChild(name))) SetFrameListBits(*track, set);
  }
}

// Reads a generic track at a child's offset with the given load-frames flag; the
// stream's flag is restored. Null when the track cannot be read.
std::unique_ptr<CSMSGenericTrack> ReadTrackAt(CChunkStream& stream, const CChunk* child, std::uint32_t loadFrames) {
  // A negative offset means the child has no place in the file, so nothing is read.
  if (child == nullptr || child->GetOffset() < 0 || !stream.HasFile()) return nullptr;
  // The flag is restored after the read, even when the read fails, so the caller's stream keeps
  // its own setting.
  const std::uint32_t savedFlag = stream.loadFrames;
  stream.loadFrames = loadFrames;
  stream.Seek(child->GetOffset());
  auto track = std::make_unique<CSMSGenericTrack>();
  std::uint32_t status = track->Read(stream);
  stream.loadFrames = savedFlag;
  // A read that reports success but leaves the stream failed is dropped as well.
  if (status != kChunkOk || stream.Failed()) return nullptr;
  return track;
}

// Detaches region r of the track (past the end: the last), reading its frames through
// `stream` when loadFrames is set.
CSMSRegion* DetachRegion(CSMSGenericTrack& track, std::int32_t r, std::uint32_t loadFrames, CChunkStream& stream) {
  const std::int32_t count = track.GetRegionCount();
  if (count < 1) return nullptr;
  // Example: with 4 regions, r = 9 becomes 3, while r = -1 is rejected below.
  if (r >= count) r = count - 1;
  if (r < 0) return nullptr;
  CSMSRegion* region = track.GetRegion(r);
  if (region == nullptr) return nullptr;
  // Frames are read only when the region records a positive frame-list position; otherwise the
  // region is returned without them.
  if (loadFrames != 0 && region->frameListPosition > 0) {
    stream.Seek(region->frameListPosition);
    region->ReadFrames(stream, 0.0);
    if (stream.Failed()) return nullptr;
  }
  // The region is handed back only after RemoveRegion reports 0, so the caller gets it apart from
  // the track that the callers here drop on return.
  if (track.RemoveRegion(r, 0) != 0) return nullptr;
  return region;
}

// Opens a chunk's own file (directory form): its path without the trailing separator. A
// chunk stored inside its parent's file has that file's path, which has no separator.
std::unique_ptr<CDataFile> OpenOwnFile(const CChunk& chunk) {
  std::string path;
  if (!OwnFilePath(chunk, path)) return nullptr;
  return CDataFile::Open(path, CDataFile::Mode::kRead);
}

// Reads a track child through its owner's own file. The returned regions do not ask for
// their frame lists. Null when the child, the file or the track is missing.
CSMSGenericTrack* ReadTrackFromOwnFile(const CChunk& owner, const CChunk* child, std::uint32_t loadFrames) {
  if (child == nullptr) return nullptr;
  std::unique_ptr<CDataFile> file = OpenOwnFile(owner);
  if (!file) return nullptr;
  CChunkStream stream(file.get(), 0);
  std::unique_ptr<CSMSGenericTrack> track = ReadTrackAt(stream, child, loadFrames);
  if (!track) return nullptr;
  // Clears the frame-list bit on every region of the freshly read track.
  SetFrameListBits(*track, false);
  // Ownership of the track passes to the caller.
  return track.release();
}

}  // namespace

// No lock: nothing reads a part that is being destroyed (and the lock may already be gone
// when singers are destroyed as the library unloads).
CDBDataPhUPart::~CDBDataPhUPart() { DropFrameCache(); }

void CDBDataPhUPart::MarkTrackFrameLists(bool set) { MarkFrameLists(*this, set); }

std::uint32_t CDBDataPhUPart::Write(CChunkStream& stream) {
  // The bit is cleared again whatever status the write returns.
  MarkTrackFrameLists(true);
  std::uint32_t status = CChunkArray::Write(stream);
  MarkTrackFrameLists(false);
  return status;
}

// ---------------------------------------------------------------------------------------
// Computed frame index

std::uint32_t CDBDataPhUPart::ComputeFrameIndex(CChunkStream* stream) {
  if (stream != nullptr) {
    if (!stream->HasFile()) return kChunkNoFile;
    // The caller's position and limit are saved and restored. The limit is lifted so that seeks
    // anywhere in the file succeed during the scan.
    const std::int64_t position = stream->GetPosition();
    const std::int64_t limit = stream->SetLimit(INT64_MAX);
    std::uint32_t status = ComputeFrameIndexFrom(*stream);
    stream->SetLimit(limit);
    stream->Seek(position);
    return status;
  }
  // Without a stream, the part's own file is opened and read from offset 0.
  std::unique_ptr<CDataFile> file = OpenOwnFile(*this);
  if (!file) return kChunkNoFile;
  CChunkStream own(file.get(), 0);
  return ComputeFrameIndexFrom(own);
}

std::uint32_t CDBDataPhUPart::ComputeFrameIndexFrom(CChunkStream& stream) {
  CChunk* epr = FindChild("EpR");
  if (epr == nullptr) return kChunkNoFile;
  // Read with loadFrames 0, so only region headers come in; frame lists are walked by position
  // below.
  std::unique_ptr<CSMSGenericTrack> track = ReadTrackAt(stream, epr, 0);
  if (!track) return kChunkNoFile;
  const std::int32_t regionCount = track->GetRegionCount();
  std::vector<std::uint64_t> positions;
  std::vector<PartRegionEntry> table;
  double defaultStart = 0.0;
  if (regionCount > 0) {
    // Only a layout with default region 1 and at least three regions is indexed. The first and
    // last regions are skipped; for example, 4 regions index regions 1 and 2.
    if (defaultRegionIndex != 1 || regionCount < 3) return kChunkNoFile;
    defaultStart = track->GetStart(1);
    std::uint32_t start = 0;
    for (std::int32_t k = 1; k <= regionCount - 2; ++k) {
      CSMSRegion* region = track->GetRegion(k);
      if (region == nullptr || region->frameListPosition <= 0) return kChunkNoFile;
      const std::int32_t stored = region->ReadStoredCount(stream);
      // The stored count must be non-negative and pass the stream's Require check at 8 bytes each
      // before it drives the loop below.
      if (stream.Failed() || stored < 0 || !stream.Require(static_cast<std::uint64_t>(stored), 8)) {
        return kChunkBadData;
      }
      const std::uint32_t n = static_cast<std::uint32_t>(stored);
      std::uint32_t s = 0, e = n;
      if ((region->presence & kSteadyRangeBit) != 0) {
        // Clamped into [0, n]. For example, n = 10 with stored values 3 and 20 gives s = 3, e =
        // 10, and values 7 and 2 give s = e = 7.
        s = std::min(region->block24Values[0], n);
        e = std::min(std::max(region->block24Values[1], s), n);
      } else {
        // With no stored range, the whole region counts as steady. These values go only into the
        // local track, which is dropped after the scan.
        region->presence |= kSteadyRangeBit;
        if (!region->block24) region->block24.reset(new std::uint8_t[24]());
        region->block24Values[0] = 0;
        region->block24Values[1] = n;
      }
      // Entries use part-wide frame numbers. Regions of 10 and 6 frames with steady ranges 2..8
      // and 0..6 give {0,10,2,8} and {10,16,10,16}.
      table.push_back({start, start + n, start + s, start + e});
      start += n;
      // The 4 bytes past the list position are skipped before the frames; each frame's start is
      // recorded, then the frame is skipped.
      stream.Seek(region->frameListPosition + 4);
      for (std::uint32_t f = 0; f < n; ++f) {
        positions.push_back(static_cast<std::uint64_t>(stream.GetPosition()));
        SkipNextChunk(stream);
        if (stream.Failed()) return kChunkBadData;
      }
    }
  }
  // The members are replaced only after every region passes, so an early return keeps the previous
  // index.
  frameCount = static_cast<std::int32_t>(positions.size());
  framePositions = std::move(positions);
  regions = std::move(table);
  track.reset();

  if (CChunk* snd = FindChild("SND")) {
    if (snd->GetOffset() >= 0) {
      // Skips the 8-byte chunk header, then reads the rate, a 16-bit word and the sample count.
      stream.Seek(snd->GetOffset() + 8);
      stream.Read32(sampleRate);
      stream.Read16(sampleWord);
      stream.Read32(sampleCount);
      if (stream.Failed()) return kChunkBadData;
      firstSamplePosition = stream.GetPosition();
      const double offsetSamples = std::floor(static_cast<double>(sampleRate) * defaultStart + 0.5);
      // Two bytes per sample. For example, rate 44100 and default start 0.5 s give 22050 samples,
      // so the origin lies 44100 bytes past the first sample. With no regions, the start is 0 and
      // the origin is the first sample.
      sampleOrigin = static_cast<std::uint64_t>(firstSamplePosition + 2 * static_cast<std::int64_t>(offsetSamples));
    }
  }
  return kChunkOk;
}

// ---------------------------------------------------------------------------------------
// Region and track reads

CSMSRegion* CDBDataPhUPart::ReadSMSRegion(std::uint32_t kind, std::int32_t regionIndex, std::uint32_t loadFrames,
                                          CChunkStream& stream) {
  CChunk* child = FindTrackChild(*this, kind);
  if (child == nullptr) return nullptr;
  std::unique_ptr<CSMSGenericTrack> track = ReadTrackAt(stream, child, 0);
  if (!track) return nullptr;
  // -1 asks for the default region; kNoRegion keeps it at -1, which DetachRegion rejects.
  if (regionIndex == -1) regionIndex = defaultRegionIndex == kNoRegion ? -1 : defaultRegionIndex;
  const std::uint32_t savedFlag = stream.loadFrames;
  stream.loadFrames = loadFrames;
  CSMSRegion* region = DetachRegion(*track, regionIndex, loadFrames, stream);
  stream.loadFrames = savedFlag;
  return region;
}

CSMSGenericTrack* CDBDataPhUPart::ReadTrackFromPartFile(std::uint32_t kind, std::uint32_t loadFrames) {
  return ReadTrackFromOwnFile(*this, FindTrackChild(*this, kind), loadFrames);
}

// ---------------------------------------------------------------------------------------
// Frame cache

std::unique_ptr<CSMSFrame>* CDBDataPhUPart::CacheSlot(std::int32_t i, bool alternate, bool create) {
  // Returns the slot for frame i or null. In modes 0 and 1, only the first and last frames and
  // four boundary frames have slots; mode 2 has one slot per frame. For example, with mode 0 and
  // 20 frames, frames 0–2 map to the head slots and frames 18 and 19 to tail slots 0 and 1.
  const std::int32_t n = frameCount;
  if (alternate) {
    if (cacheMode_ == 0 || cacheMode_ == 1) return i == 0 ? &alternateSlot_ : nullptr;
    if (cacheMode_ == 2) {
      if (i < 0 || i >= n) return nullptr;
      if (alternateCache_.size() != static_cast<std::size_t>(n)) {
        if (!create) return nullptr;
        alternateCache_.resize(static_cast<std::size_t>(n));
      }
      return &alternateCache_[static_cast<std::size_t>(i)];
    }
    return nullptr;
  }
  if (cacheMode_ == 0 || cacheMode_ == 1) {
    const std::int32_t head = cacheMode_ == 0 ? 3 : 15;
    const std::int32_t tail = cacheMode_ == 0 ? 2 : 10;
    // With create false, tables are never built here, so an unbuilt cache yields null.
    if (headCache_.empty() || tailCache_.empty()) {
      if (!create) return nullptr;
      headCache_.resize(static_cast<std::size_t>(head));
      tailCache_.resize(static_cast<std::size_t>(tail));
    }
    if (i < 0) return nullptr;
    // Head is checked first, so when frameCount is below head + tail a frame in both ranges uses
    // its head slot.
    if (i < head) return &headCache_[static_cast<std::size_t>(i)];
    if (i >= n - tail && i < n) return &tailCache_[static_cast<std::size_t>(i - (n - tail))];
    if (regions.size() >= 2) {
      // The first and last steady frames of the first two regions; an empty steady range gives
      // steadyFirst - 1 as its last mark.
      const std::int64_t marks[4] = {regions[0].steadyFirst, static_cast<std::int64_t>(regions[0].steadyEnd) - 1,
                                     regions[1].steadyFirst, static_cast<std::int64_t>(regions[1].steadyEnd) - 1};
      for (int k = 0; k < 4; ++k) {
        if (i == marks[k]) return &boundaryCache_[k];
      }
    }
    return nullptr;
  }
  if (cacheMode_ == 2) {
    if (i < 0 || i >= n) return nullptr;
    if (fullCache_.size() != static_cast<std::size_t>(n)) {
      if (!create) return nullptr;
      fullCache_.resize(static_cast<std::size_t>(n));
    }
    return &fullCache_[static_cast<std::size_t>(i)];
  }
  return nullptr;
}

std::shared_mutex& CDBDataPhUPart::CacheMutex() {
  // A function-local static, so one mutex guards the caches of all parts: caching into any part
  // blocks copies from every part.
  static std::shared_mutex m;
  return m;
}

std::uint32_t CDBDataPhUPart::CacheUnitFrame(std::int32_t i, const CSMSFrame* frame, bool alternate) {
  if (frame == nullptr) return 0;
  std::unique_lock<std::shared_mutex> guard(CacheMutex());
  std::unique_ptr<CSMSFrame>* slot = CacheSlot(i, alternate, true);
  // An occupied slot is never replaced, and the call returns 0.
  if (slot == nullptr || *slot) return 0;
  auto copy = std::make_unique<CSMSFrame>();
  // CopyTo may drop an inconsistent group of the source; the source stays the caller's.
  if (const_cast<CSMSFrame*>(frame)->CopyTo(copy.get(), kAllFrameDataGroups, 1) != 0) return 0;
  *slot = std::move(copy);
  // Returns 1 only when a new copy was stored.
  return 1;
}

const CSMSFrame* CDBDataPhUPart::GetCachedFrame(std::int32_t i, bool alternate) const {
  // Looks only: no table is made here (the real-time path must not allocate).
  std::unique_ptr<CSMSFrame>* slot = const_cast<CDBDataPhUPart*>(this)->CacheSlot(i, alternate, false);
  // Null when the table is not built or the slot is empty.
  return slot ? slot->get() : nullptr;
}

bool CDBDataPhUPart::CopyCachedFrame(std::int32_t i, bool alternate, CSMSFrame& out) const {
  // A shared lock, so copies from the cache can run side by side and wait only for a writer.
  std::shared_lock<std::shared_mutex> guard(CacheMutex());
  std::unique_ptr<CSMSFrame>* slot = const_cast<CDBDataPhUPart*>(this)->CacheSlot(i, alternate, false);
  if (slot == nullptr || !*slot) return false;
  // The output's groups are released before the cached frame is copied in.
  out.ReleaseGroups(kFrameFullMask, 1, 0);
  (*slot)->CopyTo(&out, kFrameFullMask, 1);
  return true;
}

void CDBDataPhUPart::ClearFrameCache() {
  std::unique_lock<std::shared_mutex> guard(CacheMutex());
  DropFrameCache();
}

// Takes no lock; ClearFrameCache holds the unique lock around it. Also drops sampleBuffer_.
void CDBDataPhUPart::DropFrameCache() {
  headCache_.clear();
  tailCache_.clear();
  fullCache_.clear();
  alternateCache_.clear();
  alternateSlot_.reset();
  for (auto& b : boundaryCache_) b.reset();
  sampleBuffer_.reset();
}

// ---------------------------------------------------------------------------------------
// Timbre frames

std::uint32_t CDBTimbreFrame::Write(CChunkStream& stream) {
  MarkFrameLists(*this, true);
  std::uint32_t status = CChunkArray::Write(stream);
  MarkFrameLists(*this, false);
  return status;
}

CSMSGenericTrack* CDBTimbreFrame::ReadTrackFromFrameFile(std::uint32_t kind) {
  // Unlike ReadTrackFromPartFile, this always asks for frames.
  return ReadTrackFromOwnFile(*this, FindTrackChild(*this, kind), 1);
}

CSMSRegion* CDBTimbreFrame::ReadRegionFromFrameFile(std::uint32_t kind, std::int32_t r, std::uint32_t loadFrames) {
  // Here -1 gets nothing, where the part maps -1 to its default region.
  if (r == -1) return nullptr;
  CChunk* child = FindTrackChild(*this, kind);
  if (child == nullptr) return nullptr;
  std::unique_ptr<CDataFile> file = OpenOwnFile(*this);
  if (!file) return nullptr;
  CChunkStream stream(file.get(), 0);
  std::unique_ptr<CSMSGenericTrack> track = ReadTrackAt(stream, child, 0);
  if (!track) return nullptr;
  // The stream is local, so its flag is not restored.
  stream.loadFrames = loadFrames;
  CSMSRegion* region = DetachRegion(*track, r, loadFrames, stream);
  if (region != nullptr) region->presence &= static_cast<std::uint8_t>(~kFrameListBit);
  return region;
}

// ---------------------------------------------------------------------------------------
// Vibrato sections

std::uint32_t CDBVVibratoSection::MatchToRegions(const CSMSGenericTrack* track) {
  // 1 only for a null track. Otherwise the call returns 0 even without a match, and regionIndex is
  // left as it was.
  if (track == nullptr) return 1;
  for (std::int32_t r = 0; r < track->GetRegionCount(); ++r) {
    // Takes the first region whose start lies within 1e-8 of startTime.
    if (std::fabs(track->GetStart(r) - startTime) <= 1e-8) {
      regionIndex = r;
      break;
    }
  }
  return 0;
}
