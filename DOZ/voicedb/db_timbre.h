// The singer's timbre data: per phoneme a set of analysed spectral frames sampled along
// three axes of the voice ("pitch", "dynamics", "opening").
//   CDBTimbre "TDB " (kind level): one CDBTimbreModel per phoneme, named by the phoneme,
//     and a table phoneme index -> child index (256 entries, -1 = none).
//   CDBTimbreModel "TMM ": body u32 phoneme index; three axis arrays ("ARR ") of frames
//     named by decimal numbers.
//   CDBTimbreFrame "TMF " (lazy, storage kind 0): body u32 value 1; f32 value 2; the
//     spectral frame as one complete "FRM2" chunk. May hold "EpR" and "RES" tracks.
// Axis keys: "pitch" the frame's pitch (cents); "dynamics" analysis-block bytes 540-543;
// "opening" analysis-block bytes 536-539.
//
// Ownership: each level owns its children; a timbre frame owns its spectral frame.
// Thread safety: none.
#pragma once

#include <cstdint>
#include <memory>

#include "voicedb/db_unit.h"

class CSMSFrame;
class CSMSGenericTrack;
class CSMSRegion;
class CPhoneticDictionary;
class CDBTimbreModel;

inline constexpr std::int32_t kTimbreTableSize = 256;

class CDBTimbreFrame : public CChunkArray {
 public:
  // Takes ownership of `frame` (null: none yet).
  explicit CDBTimbreFrame(CSMSFrame* frame = nullptr);
  ~CDBTimbreFrame() override;
  std::uint32_t Write(CChunkStream& stream) override;
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;

  CSMSFrame* GetFrame() const { return frame_.get(); }
  // The key of the frame on an axis (0 for an unknown axis or no frame).
  float GetAxisKey(const char* axis) const;

  // Reads a track ("EpR" kind 0, "RES" kind 1) from the frame's own file; null when missing.
  CSMSGenericTrack* ReadTrackFromFrameFile(std::uint32_t kind);
  // Region r (-1: null; past the end: the last) of that track, detached; null when missing.
  CSMSRegion* ReadRegionFromFrameFile(std::uint32_t kind, std::int32_t r, std::uint32_t loadFrames);

  std::uint32_t value1 = 0;
  float value2 = 0.6f;

 private:
  std::unique_ptr<CSMSFrame> frame_;
};

class CDBTimbreModel : public CChunkArray {
 public:
  explicit CDBTimbreModel(std::int32_t phonemeIndex = -1);
  ~CDBTimbreModel() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;

  CDBTimbreFrame* GetFrame(const char* axis, std::int32_t i) const;
  std::int32_t GetFrameCount(const char* axis) const;
  // 0; 1 when the axis is missing; 2 for i out of range or no frame.
  std::uint32_t GetFrameKey(const char* axis, std::int32_t i, float* key) const;
  std::uint32_t GetAxisRange(const char* axis, float* first, float* last) const;
  // Like the part look-up, over the frames' keys; B only when w > 0.
  void FindFramesBracketing(const char* axis, float v, CDBTimbreFrame** a, CDBTimbreFrame** b, float* w) const;
  void SortAxis(const char* axis);
  // 1 for a null axis name; 0 (nothing) for an empty one; appends the frame (taking
  // ownership) to the axis, made when missing, named with the smallest free number.
  std::uint32_t AddFrame(const char* axis, CDBTimbreFrame* frame);
  // Marks frame i of axis 0 "pitch", 1 "dynamics", 2 "opening" deleted; 1 when missing.
  std::uint32_t MarkFrameDeleted(std::int32_t axis, std::int32_t i);

  std::int32_t phonemeIndex;

 private:
  CChunkArray* GetAxis(const char* axis) const;
};

class CDBTimbre : public CDBData {
 public:
  CDBTimbre();
  ~CDBTimbre() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;  // no body
  std::uint32_t ReadBody(CChunkStream& stream) override;
  std::int32_t AddChild(CChunk* child) override;           // then rebuilds the index
  std::uint32_t RemoveChild(std::int32_t index) override;  // then rebuilds the index
  std::uint32_t OnRead(CChunkStream& stream) override;     // sorts by phoneme index
  void SetParentChunk(CChunk* parent) override;

  // Makes a model per phoneme whose dictionary flag (voiced byte) is 0, in phoneme order.
  void EnsureTimbreModels();
  CDBTimbreModel* GetModel(std::int32_t i) const;
  // The model of a phoneme index through the table, or null.
  CDBTimbreModel* GetModelOfPhoneme(std::int32_t phonemeIndex) const;
  std::int32_t GetTableEntry(std::int32_t phonemeIndex) const;

  std::uint32_t MarkFrameDeleted(std::int32_t childIndex, std::int32_t axis, std::int32_t i);
  std::uint32_t MarkFrameDeleted(std::int32_t childIndex, const char* axis, std::int32_t i);
  std::uint32_t MarkFrameDeleted(CDBTimbreModel* model, std::int32_t axis, std::int32_t i);
  std::uint32_t MarkFrameDeleted(CDBTimbreModel* model, const char* axis, std::int32_t i);
  std::uint32_t MarkFrameDeletedOfPhoneme(std::int32_t phonemeIndex, const char* axis, std::int32_t i);

  void RebuildIndex();

 private:
  CPhoneticDictionary* Dictionary() const;
  std::int32_t table_[kTimbreTableSize];
};

// Axis number (0, 1, 2) to name; null for any other number.
const char* TimbreAxisName(std::int32_t axis);
