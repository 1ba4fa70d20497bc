// Generic spectral tracks: CSMSGenericTrack "GTRK", the analysis of one recording as a
// sequence of spectral regions on one time line, and CSMSGeneric "GEN ", a set of one,
// two or four tracks (by its kind 1, 2, 3).
//
// "GTRK" body: u32 track number, u32 field word W (older files: absent, detected by a
// value above 15), [W0 f32 highest frequency], [W1 f64 hop], [W2 4 bytes], [W3 u8],
// i32 region count n, n "RGN " chunks, then a "SCNA" chunk when a region refers to a
// scoring note. "GEN " body: u8 kind, then the tracks.
//
// Region r covers [start(r), start(r) + duration(r)); a grid names the covering region
// every 0.25 s. Totals are limited to kMaxStoredDuration so the grid stays small.
//
// Statuses: 0; 1 no file; 2 no track array; 3 bad region index, empty track, bad kind,
// or bad stored data; 4 null output; 6 bad track index. Thread safety: none.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sms/sms_region.h"
#include "voicedb/chunk.h"
#include "voicedb/scoring_note.h"

class CCodebook;

class CSMSGenericTrack : public CChunk {
 public:
  CSMSGenericTrack();
  ~CSMSGenericTrack() override;

  std::uint32_t ReadBody(CChunkStream& stream) override;
  std::uint32_t WriteBody(CChunkStream& stream) override;

  std::uint32_t AddRegion(CSMSRegion* region, std::int32_t position);  // takes ownership on success
  std::uint32_t RemoveRegion(std::int32_t index, std::int32_t deleteRegion);
  void Clear(std::int32_t deleteRegions);
  std::uint32_t AddFrame(CSMSFrame* frame);  // takes ownership (deleted on failure)
  std::uint32_t RemoveLastRegion();
  std::uint32_t PopLastRegion(CSMSRegion** out);
  // One spectral-change value per frame of all regions; count 0 and null without frames.
  void ComputeSpectralChange(std::unique_ptr<float[]>* values, std::int32_t* count) const;
  std::int32_t GetFrameAtTime(double t, CSMSFrame* out, std::uint64_t mask, const FrameFetchExpansion* expansion,
                              float a, float s, std::int32_t full) const;
  void WriteFrameIndex(CChunkStream& stream);
  std::uint32_t LoadFrameIndex(CChunkStream& stream);
  std::int64_t IndexSize() const;
  std::int32_t FrameCount() const;
  void QuantiseFrames(const CCodebook* codebooks);
  void SetDataFile(CDataFile* file);

  std::int32_t GetRegionCount() const { return static_cast<std::int32_t>(regions_.size()); }
  CSMSRegion* GetRegion(std::int32_t i) const {
    return (i >= 0 && i < GetRegionCount()) ? regions_[static_cast<std::size_t>(i)] : nullptr;
  }
  double GetStart(std::int32_t i) const { return starts_[static_cast<std::size_t>(i)]; }
  std::int32_t GetGridSize() const { return static_cast<std::int32_t>(grid_.size()); }
  std::uint32_t GetGridEntry(std::int32_t k) const { return grid_[static_cast<std::size_t>(k)]; }
  double GetTotalDuration() const { return total_; }
  CScoringNoteArray* GetScoringNotes() const { return scoringNotes_.get(); }
  void SetScoringNotes(CScoringNoteArray* notes) { scoringNotes_.reset(notes); }

  double gridStep = 0.25;
  std::uint32_t fieldWord = 15;
  float highestFrequency = 22050.0f;
  double hop = 256.0 / 44100.0;
  std::uint32_t value4 = 0x40000000;
  std::uint8_t value8 = 11;
  std::uint32_t trackNumber = 0;

 private:
  double EndOf(std::size_t r) const;
  std::uint32_t Covering(double time, std::uint32_t from) const;
  void RecomputeGrid(std::size_t from);
  bool AnyScoringIndex() const;

  std::vector<CSMSRegion*> regions_;  // owned
  std::vector<double> starts_;
  std::vector<std::uint32_t> grid_;
  double total_ = 0.0;
  std::unique_ptr<CScoringNoteArray> scoringNotes_;
};

class CSMSGeneric : public CChunk {
 public:
  CSMSGeneric();
  ~CSMSGeneric() override;

  std::uint32_t ReadBody(CChunkStream& stream) override;
  std::uint32_t WriteBody(CChunkStream& stream) override;

  static std::int32_t TrackCountOfKind(std::uint8_t kind);
  std::uint32_t InsertTrack(std::int32_t position, CSMSGenericTrack* track);  // takes ownership (also on failure)
  std::uint32_t AppendTrack(CSMSGenericTrack* track) { return InsertTrack(-1, track); }
  CSMSGenericTrack* NewTrack(std::int32_t position);
  // Deletes track i and stores `track` in its place (taken); 6 for a bad index or a null
  // track, which leaves the set as it was and `track` with the caller.
  std::uint32_t ReplaceTrack(std::int32_t i, CSMSGenericTrack* track);
  std::uint32_t RemoveTrack(std::int32_t i, std::int32_t deleteTrack);
  void ClearTracks(std::int32_t deleteTracks);
  CSMSGenericTrack* LastTrack() const;
  CSMSGenericTrack* GetTrack(std::int32_t i) const {
    return (i >= 0 && i < GetTrackCount()) ? tracks_[static_cast<std::size_t>(i)] : nullptr;
  }
  std::int32_t GetTrackCount() const { return static_cast<std::int32_t>(tracks_.size()); }
  std::int64_t IndexSize() const;
  std::uint32_t WriteFrameIndexes(CChunkStream& stream);
  std::uint32_t LoadFrameIndexes(CChunkStream& stream);
  void QuantiseFrames(const CCodebook* codebooks);

  std::int32_t index = -1;
  std::uint8_t kind = 1;

 private:
  std::vector<CSMSGenericTrack*> tracks_;  // owned
};
