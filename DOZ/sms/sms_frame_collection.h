// CSMSFrameCollection: a time-ordered list of spectral frames (owned), the first base of
// every spectral region. Answers which frame lies at or before a time (LocateTime), a
// copy of frame i (GetFrame) and where a frame belongs in time order (AddFrame).
//
// When the frames were read through a stream with the data-file flag, they are headers
// only (time and stored chunk offset) and GetFrame reads frame data from the data file
// on demand. The data file is borrowed: whoever opened it keeps it open for as long as
// the collection reads from it.
//
// Times are seconds from the collection start; comparisons use a tolerance of 1e-8 s.
// Statuses: 0 success; 1 no frames or index out of range; 2 bad time or range.
// Thread safety: none; one collection is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "sms/sms_frame.h"

class CDataFile;

// Optional expansion applied to fetched frames (CSMSFrame::Expand, with envelopeScale
// a x s x 0.5 and maxFrequency a x 0.5).
struct FrameFetchExpansion {
  std::uint32_t what = 0;
  std::int32_t bandCountMinusOne = 0;
  float snapWeight = 0.0f;
  const FrameHarmonicLimit* harmonicLimit = nullptr;
  float frequencyOffset = 0.0f;
  const FrameWarp* warp = nullptr;
  float stretch = 0.0f;
  std::int32_t nearestPoint = 0;
};

inline constexpr double kFrameTimeTolerance = 1e-8;

// The frame between two neighbouring frames: `earlier` (w = 0) blended with `later`
// (w = 1) into out over the groups of mask; unless `full`, groups 7-12 come from
// `earlier` unblended. out's time is left to the caller.
void BlendNeighbourFrames(CSMSFrame& earlier, const CSMSFrame& later, CSMSFrame* out, std::uint64_t mask, float w,
                          std::int32_t full);

class CSMSFrameCollection {
 public:
  CSMSFrameCollection();
  virtual ~CSMSFrameCollection();  // deletes the frames; never closes the data file
  CSMSFrameCollection(const CSMSFrameCollection&) = delete;
  CSMSFrameCollection& operator=(const CSMSFrameCollection&) = delete;

  // Takes ownership and inserts by time (after frames of equal time). Returns 0.
  virtual std::int32_t AddFrame(CSMSFrame* frame);

  std::int32_t LocateTime(double t, std::int32_t* index, float* weight) const;
  // A copy of frame i (read from the data file, or copied with the full mask and time).
  std::int32_t GetFrame(std::int32_t i, CSMSFrame* out) const;
  std::int32_t AppendFrame(CSMSFrame* frame);  // unordered; grows by 1,000 slots
  std::int32_t RemoveFrame(std::int32_t i);    // the caller now owns the frame
  std::int32_t RemoveTimeRange(double t1, double t2);
  std::int32_t ClearFrames(std::int32_t deleteFrames);
  // The frame at any time, interpolated between neighbours (mode 3). Unless `full`,
  // groups 7-12 come from the earlier frame unblended.
  std::int32_t GetFrameAtTime(double t, CSMSFrame* out, std::uint64_t mask, const FrameFetchExpansion* expansion,
                              float a, float s, std::int32_t full) const;

  std::int32_t GetFrameCount() const { return count_; }
  CSMSFrame* FrameAt(std::int32_t i) const { return (i >= 0 && i < count_) ? frames_[i] : nullptr; }
  double GetEndTime() const { return endTime_; }
  void SetEndTime(double t) { endTime_ = t; }
  std::uint32_t IsUniform() const { return uniform_; }
  void SetUniform(std::uint32_t uniform) { uniform_ = uniform; }
  double GetPeriod() const { return period_; }
  void SetPeriod(double period) { period_ = period; }
  CDataFile* GetDataFile() const { return dataFile_; }
  // The data file and the container tag under which its frames are stored.
  void SetDataFile(CDataFile* file, const char* containerTag = "SMS2");
  std::uint32_t GetGrowStep() const { return growStep_; }

 protected:
  // Fetches frame i into out with the groups of mask (from the data file or by copy).
  std::int32_t FetchFrame(std::int32_t i, CSMSFrame* out, std::uint64_t mask) const;
  bool Insert(std::int32_t at, CSMSFrame* frame, std::uint32_t block);
  void DeleteFrames();

  std::uint32_t growStep_ = 10;
  CDataFile* dataFile_ = nullptr;
  char dataFileTag_[4] = {'S', 'M', 'S', '2'};
  std::int32_t count_ = 0;
  std::int32_t capacity_ = 0;
  std::unique_ptr<CSMSFrame*[]> frames_;
  double endTime_ = 0.0;
  std::uint32_t uniform_ = 0;
  double period_ = -1.0;
};
