// The recorded part: stored body, index blocks, sample loading and editing. The reads of
// tracks, regions and frames are in db_part_spectral.cpp.
#include "voicedb/db_part.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <new>

#include "sms/sms_frame.h"
#include "voicedb/data_file.h"

namespace {

const std::uint32_t kIdARTp = MakeChunkId("ARTp");
const std::uint32_t kIdARTx = MakeChunkId("ARTx");

}  // namespace

// The numeric base-class arguments are passed as they stand; the part then starts as storage kind
// 0 and lazy, so its children stay in the data file until they are read.
CDBDataPhUPart::CDBDataPhUPart(std::uint32_t id) : CChunkArray(id, 1, 0, 4) {
  storageKind_ = 0;
  lazy_ = 1;
}

bool CDBDataPhUPart::IsArticulationPart() const { return id_ == kIdARTp || id_ == kIdARTx; }

void CDBDataPhUPart::ClearFrameIndex() {
  frameCount = 0;
  framePositions.clear();
  // Releases the storage of the positions and not only their count; WriteBody calls this after
  // every data-mode write.
  framePositions.shrink_to_fit();
  regions.clear();
}

// ---------------------------------------------------------------------------------------
// Body

std::uint32_t CDBDataPhUPart::ReadPartBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  stream.Read64(partTag);
  stream.Read16(defaultRegionIndex);
  stream.Read32(pitchKey);
  // The stream's variant flag chooses the layout, and it is kept so that RewriteHeaderAndBody can
  // write the same 22-byte layout back.
  variantBody_ = stream.variant != 0;
  if (variantBody_) {
    stream.Read32(dynamicsKey);
    stream.Read32(orderKey);
    // The variant layout has no value or preference field, so both are zeroed instead of keeping
    // their defaults or earlier values.
    value = 0;
    preferenceValue = 0.0f;
  } else {
    stream.Read32(orderKey);
    stream.Read32(value);
    stream.Read32(dynamicsKey);
    stream.Read32(preferenceValue);
  }
  return stream.Failed() ? kChunkBadData : kChunkOk;
}

void CDBDataPhUPart::WritePartBody(CChunkStream& stream) {
  stream.Write64(partTag);
  stream.Write16(defaultRegionIndex);
  stream.Write32(pitchKey);
  // Only a rewrite of a part that was read in the variant layout writes 22 bytes; every other
  // write, WriteBody included, writes the 30-byte standard layout.
  if (rewriteReadLayout_ && variantBody_) {
    stream.Write32(dynamicsKey);
    stream.Write32(orderKey);
    return;
  }
  stream.Write32(orderKey);
  stream.Write32(value);
  stream.Write32(dynamicsKey);
  stream.Write32(preferenceValue);
}

std::uint32_t CDBDataPhUPart::ReadBody(CChunkStream& stream) { return ReadPartBody(stream); }

std::uint32_t CDBDataPhUPart::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  WritePartBody(stream);
  // After a data-mode write the frame index is dropped, which is why RewriteHeaderAndBody saves
  // and restores it around its own write.
  if (!stream.IsIndexMode()) ClearFrameIndex();
  return kChunkOk;
}

// ---------------------------------------------------------------------------------------
// Index blocks

std::uint32_t CDBDataPhUPart::OnRead(CChunkStream& stream) {
  if (stream.IsIndexMode()) return ReadIndexBlock(stream);
  ComputeFrameIndex(&stream);
  // A part without a usable track still loads; only unreadable bytes fail the read.
  return stream.Failed() ? kChunkBadData : kChunkOk;
}

std::uint32_t CDBDataPhUPart::OnWritten(CChunkStream& stream) {
  if (!stream.IsIndexMode()) return kChunkOk;
  return WriteIndexBlock(stream);
}

bool CDBDataPhUPart::ReadFramePositions(CChunkStream& stream, std::uint32_t n) {
  // Cleared first, so any failure below leaves an empty index with frameCount 0.
  ClearFrameIndex();
  // The INT32_MAX bound keeps the later cast to frameCount non-negative, and Require checks that 8
  // bytes per position remain before resize, so a corrupt count allocates nothing.
  if (n > static_cast<std::uint32_t>(INT32_MAX) || !stream.Require(n, 8)) return false;
  framePositions.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) stream.Read64(framePositions[i]);
  if (stream.Failed()) {
    framePositions.clear();
    return false;
  }
  // frameCount is set only after every position has been read cleanly.
  frameCount = static_cast<std::int32_t>(n);
  return true;
}

std::int64_t CDBDataPhUPart::StoredSampleStart() const {
  // These index blocks do not say where the stored samples begin. Left unbounded, a sample
  // window at the part's first or last frames would take the "SND" headers and the
  // neighbouring chunks' bytes for samples; the child's own data-file offset bounds them.
  const CChunk* snd = FindChild("SND");
  if (snd == nullptr || snd->GetOffset() < 0) return -1;
  // With the "SND" child at offset 1000, the first sample lies at 1018, since the headers take 8 +
  // 4 + 2 + 4 = 18 bytes.
  return snd->GetOffset() + CDBPartSamples::kHeaderBytes;
}

std::uint32_t CDBDataPhUPart::ReadIndexBlock(CChunkStream& stream) {
  std::uint32_t n = 0;
  std::uint64_t origin = 0;
  if (!IsArticulationPart()) {
    std::uint32_t ignored = 0;
    // This word is written as 0 by WriteIndexBlock and is skipped on read.
    stream.Read32(ignored);
    stream.Read32(n);
    // Stops before the remaining fields when the count itself could not be read or the positions
    // cannot fit.
    if (stream.Failed() || !ReadFramePositions(stream, n)) return kChunkBadData;
    stream.Read32(sampleRate);
    stream.Read16(sampleWord);
    stream.Read32(sampleCount);
    stream.Read64(origin);
    for (std::uint32_t& v : indexValues) stream.Read32(v);
    sampleOrigin = origin;
    // This layout stores no first-sample position, so it is taken from the "SND" child.
    firstSamplePosition = StoredSampleStart();
    return stream.Failed() ? kChunkBadData : kChunkOk;
  }
  // The articulation layout of format version 3 and later stores the first-sample position and a
  // full region table of any length.
  if (stream.formatVersion > 2) {
    stream.Read32(n);
    if (stream.Failed() || !ReadFramePositions(stream, n)) return kChunkBadData;
    std::uint64_t first = 0;
    stream.Read32(sampleRate);
    stream.Read16(sampleWord);
    stream.Read32(sampleCount);
    stream.Read64(first);
    stream.Read64(origin);
    firstSamplePosition = static_cast<std::int64_t>(first);
    sampleOrigin = origin;
    std::uint32_t m = 0;
    stream.Read32(m);
    // Each region entry takes 16 bytes (four u32), and that many bytes must remain before the
    // table is resized.
    if (stream.Failed() || !stream.Require(m, 16)) return kChunkBadData;
    regions.resize(m);
    for (PartRegionEntry& r : regions) {
      stream.Read32(r.first);
      stream.Read32(r.end);
      stream.Read32(r.steadyFirst);
      stream.Read32(r.steadyEnd);
    }
    return stream.Failed() ? kChunkBadData : kChunkOk;
  }
  // The older articulation layout stores one split point and two steady ranges instead of a table.
  std::uint32_t split = 0;
  stream.Read32(split);
  stream.Read32(n);
  if (stream.Failed() || !ReadFramePositions(stream, n)) return kChunkBadData;
  stream.Read32(sampleRate);
  stream.Read16(sampleWord);
  stream.Read32(sampleCount);
  stream.Read64(origin);
  sampleOrigin = origin;
  firstSamplePosition = StoredSampleStart();
  std::uint32_t c = 0, d = 0, e = 0, f = 0;
  stream.Read32(c);
  stream.Read32(d);
  stream.Read32(e);
  stream.Read32(f);
  if (id_ == kIdARTx) {
    stream.Read32(loopFirst_);
    stream.Read32(loopLast_);
  }
  // With split 40, n 100, c 5, d 30, e 90 and f 60, this gives {0, 40, 5, 31} and {40, 100, 60,
  // 91}. The stored d and e are inclusive ends, made exclusive here, and the second range is
  // stored end first.
  regions = {{0, split, c, d + 1}, {split, n, f, e + 1}};
  return stream.Failed() ? kChunkBadData : kChunkOk;
}

std::uint32_t CDBDataPhUPart::WriteIndexBlock(CChunkStream& stream) {
  // N comes from the positions vector, not from frameCount.
  const std::uint32_t n = static_cast<std::uint32_t>(framePositions.size());
  if (!IsArticulationPart()) {
    stream.Write32(std::uint32_t{0});
    stream.Write32(n);
    for (std::uint64_t p : framePositions) stream.Write64(p);
    stream.Write32(sampleRate);
    stream.Write16(sampleWord);
    stream.Write32(sampleCount);
    stream.Write64(sampleOrigin);
    for (std::uint32_t v : indexValues) stream.Write32(v);
    return stream.Failed() ? kChunkBadData : kChunkOk;
  }
  if (stream.formatVersion > 2) {
    stream.Write32(n);
    for (std::uint64_t p : framePositions) stream.Write64(p);
    stream.Write32(sampleRate);
    stream.Write16(sampleWord);
    stream.Write32(sampleCount);
    stream.Write64(static_cast<std::uint64_t>(firstSamplePosition));
    stream.Write64(sampleOrigin);
    stream.Write32(static_cast<std::uint32_t>(regions.size()));
    for (const PartRegionEntry& r : regions) {
      stream.Write32(r.first);
      stream.Write32(r.end);
      stream.Write32(r.steadyFirst);
      stream.Write32(r.steadyEnd);
    }
    return stream.Failed() ? kChunkBadData : kChunkOk;
  }
  // The older layout holds exactly two regions split at S; other tables are written as
  // the nearest two-region table (the second region ending at N).
  PartRegionEntry a, b;
  if (!regions.empty()) a = regions[0];
  // With only one region, b stays all zeros.
  if (regions.size() > 1) b = regions[1];
  // With no regions, the split is N and both steady ranges come from the zeroed defaults.
  const std::uint32_t split = regions.empty() ? n : a.end;
  stream.Write32(split);
  stream.Write32(n);
  for (std::uint64_t p : framePositions) stream.Write64(p);
  stream.Write32(sampleRate);
  stream.Write16(sampleWord);
  stream.Write32(sampleCount);
  stream.Write64(sampleOrigin);
  stream.Write32(a.steadyFirst);
  // Ends are written inclusive, the inverse of the reader's + 1, and the second range goes end
  // before first, in the e, f order the reader expects.
  stream.Write32(a.steadyEnd - 1);
  stream.Write32(b.steadyEnd - 1);
  stream.Write32(b.steadyFirst);
  if (id_ == kIdARTx) {
    stream.Write32(loopFirst_);
    stream.Write32(loopLast_);
  }
  return stream.Failed() ? kChunkBadData : kChunkOk;
}

// ---------------------------------------------------------------------------------------
// Samples and cache mode

std::uint32_t CDBDataPhUPart::SetCacheMode(std::uint32_t mode) {
  // Taken exclusively on the process-wide part-cache lock, so the emptiness test and the mode
  // change happen together.
  std::unique_lock<std::shared_mutex> guard(CacheMutex());
  bool anyCache = !headCache_.empty() || !tailCache_.empty() || !fullCache_.empty() || !alternateCache_.empty() ||
                  alternateSlot_ || boundaryCache_[0] || boundaryCache_[1] || boundaryCache_[2] || boundaryCache_[3];
  // The mode changes only while nothing is cached and no samples are loaded; otherwise the
  // existing mode comes back unchanged, and a caller sees a refusal by comparing the result with
  // what it asked for.
  if (!anyCache && !sampleBuffer_) cacheMode_ = mode;
  return cacheMode_;
}

std::uint32_t CDBDataPhUPart::LoadUnitSamples(CChunkStream& stream, std::int32_t offset) {
  // Returns 0 without reading in mode 0 or any other mode, when there are no samples, or when a
  // buffer already exists, so samples load at most once.
  if (sampleCount < 1 || (cacheMode_ != 1 && cacheMode_ != 2) || sampleBuffer_) return 0;
  // The count comes from the file: a claim of more samples than the whole file holds is
  // corrupt, and nothing is allocated for it.
  if (stream.HasFile() &&
      2 * static_cast<std::int64_t>(sampleCount) > std::min(stream.GetLimit(), stream.GetFile()->Size())) {
    return 0;
  }
  // The nothrow new with () zero-fills the buffer; an allocation failure returns 0 and leaves no
  // buffer.
  sampleBuffer_.reset(new (std::nothrow) std::int16_t[sampleCount]());
  if (!sampleBuffer_) return 0;
  // Without a file the buffer stays zero-filled and still counts as loaded.
  if (!stream.HasFile()) return 1;
  // offset counts samples, so it is doubled into bytes: an offset of 10 from origin 5000 reads
  // from byte 5020.
  std::int64_t position = static_cast<std::int64_t>(sampleOrigin) + 2 * static_cast<std::int64_t>(offset);
  if (position < 0) return 1;  // before the file: the buffer stays zero
  stream.Seek(position);
  // The failure state from before the read is kept, so only a failure caused by this read is
  // cleared.
  const bool wasFailed = stream.Failed();
  stream.ReadArray16(reinterpret_cast<std::uint16_t*>(sampleBuffer_.get()), sampleCount);
  if (!wasFailed) stream.ClearFailed();  // a short read keeps zeros; the shared stream stays usable
  return 1;
}

// ---------------------------------------------------------------------------------------
// Editing

std::uint32_t CDBDataPhUPart::RemoveTrackChild(const char* name) {
  std::int32_t i = IndexOfChild(FindChild(name));
  if (i < 0) return 1;
  RemoveChild(i);
  // changed_ is set only when a child was actually removed.
  changed_ = 1;
  return 0;
}

std::uint32_t CDBDataPhUPart::RemoveEpR() { return RemoveTrackChild("EpR"); }

std::uint32_t CDBDataPhUPart::RemoveRES() { return RemoveTrackChild("RES"); }

std::uint32_t CDBDataPhUPart::ReplaceRES(CChunk* chunk) {
  if (chunk == nullptr) return 1;
  // The chunk is renamed even when the part has no "RES" child, and it is not appended here.
  chunk->SetName("RES");
  std::int32_t i = IndexOfChild(FindChild("RES"));
  if (i >= 0) RemoveChild(i);
  // changed_ is set whether or not an old "RES" child existed.
  changed_ = 1;
  return 0;
}

bool OwnFilePath(const CChunk& chunk, std::string& out) {
  if (!chunk.GetChunkPath(out) || out.empty()) return false;
  // Only one trailing separator of either kind is removed; a path of just "/" becomes empty and
  // returns false.
  if (out.back() == '/' || out.back() == '\\') out.pop_back();
  return !out.empty();
}

std::uint32_t RewriteArrayHeaderAndBody(CChunkArray& chunk) {
  std::string path;
  if (!OwnFilePath(chunk, path)) return 1;
  std::FILE* f = std::fopen(path.c_str(), "rb+");
  if (f == nullptr) return 0;  // nothing when the file does not open
  // A chunk stored inside its parent's file is rewritten where it lies, not over the parent.
  const std::int64_t offset = chunk.GetOffset();
  // An offset of 0 or below writes from the start of the file.
  const std::int64_t at = offset > 0 ? offset : 0;
  if (fseeko(f, static_cast<off_t>(at), SEEK_SET) != 0) {
    std::fclose(f);
    return 1;
  }
  // The new leading bytes are made in memory first.
  std::unique_ptr<CDataFile> memory = CDataFile::CreateInMemory();
  CChunkStream out(memory.get(), 0);
  chunk.WriteHeader(out);
  // The storage kind and the lazy flag go as two u32 words between the header and the body.
  out.Write32(chunk.GetStorageKind());
  out.Write32(chunk.IsLazy());
  chunk.WriteBody(out);
  // Puts back the offset saved before the writes, so the chunk keeps its position in the file.
  chunk.SetOffset(offset);
  const std::vector<std::uint8_t>& bytes = memory->Bytes();
  // The bytes overwrite the file in place without truncating it.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // A failed close reports 1 even when every byte was written.
  return (std::fclose(f) == 0 && written) ? 0 : 1;
}

std::uint32_t CDBDataPhUPart::RewriteHeaderAndBody() {
  // Writing the body in data mode drops the frame index: keep it.
  std::int32_t keptCount = frameCount;
  std::vector<std::uint64_t> keptPositions = framePositions;
  std::vector<PartRegionEntry> keptRegions = regions;
  // The flag makes WritePartBody keep the variant layout; it is cleared right after, so later
  // writes use the standard layout.
  rewriteReadLayout_ = true;
  const std::uint32_t status = RewriteArrayHeaderAndBody(*this);
  rewriteReadLayout_ = false;
  frameCount = keptCount;
  framePositions = std::move(keptPositions);
  regions = std::move(keptRegions);
  return status;
}

CChunk* FindTrackChild(const CChunkArray& owner, std::uint32_t kind) {
  // Only kinds 0 and 1 map to a child; any other kind gives null.
  if (kind == kTrackEpR) return owner.FindChild("EpR");
  if (kind == kTrackRES) return owner.FindChild("RES");
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// "SND"

CDBPartSamples::CDBPartSamples() : CChunk(MakeChunkId("SND ")) { SetName("SND"); }

CDBPartSamples::~CDBPartSamples() = default;

std::uint32_t CDBPartSamples::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  stream.Write32(sampleRate);
  stream.Write16(word);
  // The stored count comes from the vector's size, so it always matches the samples written after
  // it.
  stream.Write32(static_cast<std::uint32_t>(samples.size()));
  for (std::int16_t s : samples) stream.Write16(static_cast<std::uint16_t>(s));
  return stream.Failed() ? kChunkBadData : kChunkOk;
}

std::uint32_t CDBPartSamples::ReadBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  std::uint32_t count = 0;
  stream.Read32(sampleRate);
  stream.Read16(word);
  stream.Read32(count);
  // Two bytes per sample must remain before the vector is resized, so a corrupt count allocates
  // nothing.
  if (stream.Failed() || !stream.Require(count, 2)) return kChunkBadData;
  samples.resize(count);
  // The samples are read as unsigned 16-bit words into the signed vector, which keeps the same
  // bits.
  stream.ReadArray16(reinterpret_cast<std::uint16_t*>(samples.data()), count);
  return stream.Failed() ? kChunkBadData : kChunkOk;
}
