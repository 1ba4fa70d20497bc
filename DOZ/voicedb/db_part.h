// CDBDataPhUPart: one recorded sample of a phonetic unit (the part level of every kind of
// a voice: "STAp", "ARTp"/"ARTx", "VIBp", "NATp", "NTNp", "NRLp", "VQMp"). A lazy chunk
// array whose children stay in the data file until needed: "EpR" and "RES" (generic
// spectral tracks) and "SND" (the waveform: u32 sampling rate, u16, u32 sample count, the
// 16-bit samples).
//
// Stored body, standard layout (30 bytes; always written):
//   u64 part tag; u16 default region index; f32 pitch key (cents); f32 order key;
//   u32 value; f32 dynamics key; f32 preference value.
// Variant layout (stream variant flag set; 22 bytes): u64 part tag; u16 default region
//   index; f32 pitch key; f32 dynamics key; f32 order key; the value and the preference
//   value become 0. Writers use the standard layout, except RewriteHeaderAndBody, which
//   keeps the layout the part was read with (a longer body would overwrite what follows).
//
// Frame index: the data-file positions of the analysis frames of the part's middle
// regions, the region table (one entry per middle region; entry 2r covers the unit's
// first phoneme and 2r + 1 its second), and where the samples lie. An index-mode read
// takes it from the part's index block (after its children); a data-mode read computes it
// from the part's tracks. An index-mode write writes the index block in the layout the
// reader expects for the part's id and the stream's format version:
//   every id but "ARTp"/"ARTx": u32 0; u32 N; N u64 frame positions; u32 sampling rate;
//     u16; u32 sample count; u64 sample origin; four u32 values (no region table);
//   "ARTp"/"ARTx", format version > 2: u32 N; N u64; u32 rate; u16; u32 count; u64 first
//     sample position; u64 sample origin; u32 M; M entries {first, end, steady first,
//     steady end};
//   "ARTp"/"ARTx", format version <= 2: u32 split S; u32 N; N u64; u32 rate; u16; u32
//     count; u64 sample origin; u32 c, d, e, f (table {0, S, c, d + 1}, {S, N, f, e + 1});
//     "ARTx" adds the part's two loop values.
// The blocks without a first-sample position take it from the "SND" child's data-file
// offset (the first byte past its headers), or leave the stored range unbounded (-1) when
// that child has no offset.
// Counts read from a file are checked against the bytes that remain.
//
// Frame cache (real-time note path): modes 0 and 1 keep the head, tail and boundary
// frames, mode 2 every frame; cached frames are copies owned by the part.
//
// Ownership: the part owns its children, cached frames, sample buffer and index; regions
// and tracks returned by the reads belong to the caller.
// Thread safety: the tree and the frame index are read-only once the singer is loaded, and
// read from any thread. The segment levels are filled once (levelsComputed is set after
// them). The frame cache is filled and cleared under the process-wide part-cache lock,
// and engine instances copy a cached frame out under it (CopyCachedFrame).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "voicedb/chunk_array.h"

class CSMSFrame;
class CSMSGenericTrack;
class CSMSRegion;

struct PartRegionEntry {
  std::uint32_t first = 0;
  std::uint32_t end = 0;          // exclusive
  std::uint32_t steadyFirst = 0;
  std::uint32_t steadyEnd = 0;    // exclusive
  bool operator==(const PartRegionEntry&) const = default;
};

inline constexpr std::uint16_t kNoRegion = 0xFFFF;
// Track kinds of the part reads.
inline constexpr std::uint32_t kTrackEpR = 0;
inline constexpr std::uint32_t kTrackRES = 1;

class CDBDataPhUPart : public CChunkArray {
 public:
  explicit CDBDataPhUPart(std::uint32_t id);
  ~CDBDataPhUPart() override;

  // Slot 1: sets the frame-list bit of the regions of loaded tracks while it writes.
  std::uint32_t Write(CChunkStream& stream) override;
  // Slot 2: in index mode, the index block.
  std::uint32_t OnWritten(CChunkStream& stream) override;
  // Slot 4: index mode reads the index block, data mode computes the frame index.
  std::uint32_t OnRead(CChunkStream& stream) override;
  // Slot 13: standard body; in data mode the frame index is dropped afterwards.
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;  // slot 14

  // --- stored body ---
  std::uint64_t partTag = 0;
  std::uint16_t defaultRegionIndex = kNoRegion;
  float pitchKey = 0.0f;          // recorded pitch, cents re 440 Hz
  float orderKey = 0.0f;          // the smallest marks the lowest sample of a unit
  std::uint32_t value = 0;
  float dynamicsKey = 0.6f;       // recorded level
  float preferenceValue = 90.0f;

  // --- frame index ---
  std::int32_t frameCount = 0;
  std::vector<std::uint64_t> framePositions;  // frameCount entries
  std::vector<PartRegionEntry> regions;       // the segment list
  std::uint32_t sampleRate = 0;
  std::uint16_t sampleWord = 0;
  std::uint32_t sampleCount = 0;
  std::int64_t firstSamplePosition = -1;      // -1: the stored sample range is unbounded
  std::uint64_t sampleOrigin = 0;             // byte position of the default region's first sample
  std::uint32_t indexValues[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

  // --- segment levels (filled by the engine) ---
  std::vector<float> segmentLevels;
  std::atomic<std::uint8_t> levelsComputed{0};  // set once segmentLevels is complete

  // Empties the frame index (N := 0, no regions, no positions).
  void ClearFrameIndex();
  // Computes the frame index from the part's tracks: through `stream` when given (left
  // where it was), else through the part's own file (directory form). 0, or 1 when the
  // file, the "EpR" child or a usable region layout is missing.
  std::uint32_t ComputeFrameIndex(CChunkStream* stream);

  // Reads one region of the "EpR" (kind 0) or "RES" (kind 1) track through `stream`;
  // -1 selects the default region, an index past the end the last one. Null when the
  // child or a region is missing. The caller owns the region.
  CSMSRegion* ReadSMSRegion(std::uint32_t kind, std::int32_t regionIndex, std::uint32_t loadFrames,
                            CChunkStream& stream);
  // Reads a whole track from the part's own file (directory form); null when missing.
  CSMSGenericTrack* ReadTrackFromPartFile(std::uint32_t kind, std::uint32_t loadFrames);

  // --- frame cache ---
  // Stores a copy of `frame` for frame i (see the class comment): 1 when a new copy was
  // stored, else 0 (no frame, slot taken, index not cached).
  std::uint32_t CacheUnitFrame(std::int32_t i, const CSMSFrame* frame, bool alternate);
  // The cached frame for i, or null (only while no other thread fills the cache).
  const CSMSFrame* GetCachedFrame(std::int32_t i, bool alternate) const;
  // Copies the cached frame for i (every data group) into `out` under the part-cache lock;
  // false, `out` untouched, when none is cached.
  bool CopyCachedFrame(std::int32_t i, bool alternate, CSMSFrame& out) const;
  // Accepted only while nothing is cached and no samples are loaded; the mode in effect.
  std::uint32_t SetCacheMode(std::uint32_t mode);
  std::uint32_t GetCacheMode() const { return cacheMode_; }
  // Loads the part's samples (mode 1 or 2, sample count >= 1, no buffer yet) starting
  // `offset` samples from the sample origin; 1 when it read (also without a file).
  std::uint32_t LoadUnitSamples(CChunkStream& stream, std::int32_t offset);
  const std::int16_t* GetSampleBuffer() const { return sampleBuffer_.get(); }
  void ClearFrameCache();

  // --- editing (directory form) ---
  std::uint32_t RemoveEpR();
  std::uint32_t RemoveRES();
  // Names the chunk "RES" and removes the current "RES" child (the caller appends it).
  std::uint32_t ReplaceRES(CChunk* chunk);
  // Rewrites header, storage kind, lazy flag and body where the part lies in its file, in
  // the body layout it was read with. 0, also when the file does not open; 1 without a path.
  std::uint32_t RewriteHeaderAndBody();
  // True when the body was read in the variant layout.
  bool HasVariantBody() const { return variantBody_; }

  bool IsArticulationPart() const;

 protected:
  // The index block of this part's kind (see the class comment).
  virtual std::uint32_t ReadIndexBlock(CChunkStream& stream);
  virtual std::uint32_t WriteIndexBlock(CChunkStream& stream);
  std::uint32_t ReadPartBody(CChunkStream& stream);
  void WritePartBody(CChunkStream& stream);
  // Reads the positions of N frames; false (stream failed) when they cannot be there.
  bool ReadFramePositions(CChunkStream& stream, std::uint32_t n);

  // Extra values of the "ARTx" block (the articulation part keeps them).
  std::uint32_t loopFirst_ = 0;
  std::uint32_t loopLast_ = 1;

 private:
  std::uint32_t ComputeFrameIndexFrom(CChunkStream& stream);
  // The data-file position of the first stored sample (past the "SND" child's headers);
  // -1 when there is no "SND" child with a data-file offset.
  std::int64_t StoredSampleStart() const;
  void MarkTrackFrameLists(bool set);
  std::unique_ptr<CSMSFrame>* CacheSlot(std::int32_t i, bool alternate, bool create);
  // The lock of every part's frame cache, held only while a cache changes or a cached
  // frame is copied out.
  static std::shared_mutex& CacheMutex();
  void DropFrameCache();  // ClearFrameCache without the lock
  // Removes the named child and marks the part changed; 1 when there is none.
  std::uint32_t RemoveTrackChild(const char* name);

  bool variantBody_ = false;       // the body was read in the variant layout
  bool rewriteReadLayout_ = false; // set while RewriteHeaderAndBody writes the body

  std::uint32_t cacheMode_ = 0;
  std::vector<std::unique_ptr<CSMSFrame>> headCache_;
  std::vector<std::unique_ptr<CSMSFrame>> tailCache_;
  std::unique_ptr<CSMSFrame> boundaryCache_[4];
  std::unique_ptr<CSMSFrame> alternateSlot_;
  std::vector<std::unique_ptr<CSMSFrame>> fullCache_;
  std::vector<std::unique_ptr<CSMSFrame>> alternateCache_;
  std::unique_ptr<std::int16_t[]> sampleBuffer_;
};

// The path of the file that holds a chunk in the directory form: its chunk path without
// the trailing separator (a chunk stored inside its parent's file has that file's path).
// False when there is none.
bool OwnFilePath(const CChunk& chunk, std::string& out);

// The track child of a kind (kTrackEpR "EpR", kTrackRES "RES") of a part or timbre frame;
// null for another kind or when there is no such child.
CChunk* FindTrackChild(const CChunkArray& owner, std::uint32_t kind);

// Rewrites the leading bytes of `chunk` (header, storage kind, lazy flag, body) where the
// chunk lies in the file that holds it (its own file, or its parent's for a chunk stored
// inside it), opened for update. 0, also when the file does not open; 1 when the chunk has
// no path or the bytes cannot be placed. The chunk's offset is kept.
std::uint32_t RewriteArrayHeaderAndBody(CChunkArray& chunk);

// The waveform child "SND" of a part: u32 sampling rate, u16 (not interpreted), u32 sample
// count, then the 16-bit samples. Not registered: readers find it by name.
class CDBPartSamples : public CChunk {
 public:
  CDBPartSamples();
  ~CDBPartSamples() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;

  std::uint32_t sampleRate = 44100;
  std::uint16_t word = 0;
  std::vector<std::int16_t> samples;
  // Bytes from the chunk start to the first sample.
  static constexpr std::int64_t kHeaderBytes = 8 + 4 + 2 + 4;
};
