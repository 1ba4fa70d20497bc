// CSMSRegion "RGN ": one continuous run of analysed frames of a recording, with running
// means of the frames' parameters and a set of envelopes. It is a frame collection (first
// base, uniform time lookup) and a chunk (second base); the registry's factory hands out
// the chunk part.
//
// Stored body: f64 end time, u8 kind, u8 presence P, [P0: u32 statistics mask M, the
// masked statistics], [P1 class byte], [P2 i32 scoring-note index], [P3 u32 n, n 16-byte
// records], [P4 u32 count, up to 10 u64], [P5 24 bytes, 2 u32], [P6 48 bytes], u8
// envelope byte E, the envelopes of E bits 0-5 as whole "ENV " chunks, [E6 two i32], and
// when P bit 7 is set the frame list (u32 count, "FRM2" chunks).
//
// Statuses: 0; 1 stream without a file; kChunkBadData (3) for a truncated or absurd body
// (durations must be finite, 0..86,400 s). Thread safety: none.
#pragma once

#include <cstdint>
#include <memory>

#include "sms/envelope.h"
#include "sms/sms_frame_collection.h"
#include "voicedb/chunk.h"

class CCodebook;

// Longest duration (seconds) a stored region or track may claim.
inline constexpr double kMaxStoredDuration = 86400.0;

class CSMSRegion : public CSMSFrameCollection, public CChunk {
 public:
  CSMSRegion();
  ~CSMSRegion() override;

  std::int32_t AddFrame(CSMSFrame* frame) override;  // statistics, then the base insert
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;

  // Deletes the frames held, reads u32 count and that many frame chunks (times minus
  // offset). With the stream's data-file flag, frame data is released after each read and
  // the stream's file becomes the data file.
  std::uint32_t ReadFrames(CChunkStream& stream, double offset);
  // Writes u32 count and every frame (times plus offset); appends (position, time) to the
  // stream's collection index while one is being built.
  std::uint32_t WriteFrames(CChunkStream& stream, double offset);
  std::int32_t ReadStoredCount(CChunkStream& stream) const;
  // Reads stored frame i (-2: the last) into out; nothing when i is outside the list.
  void ReadFrameAt(CChunkStream& stream, std::int32_t i, CSMSFrame* out) const;
  // New copies of the stored frames around t (both the last frame beyond the end).
  void FindFramesAround(CChunkStream& stream, double t, std::unique_ptr<CSMSFrame>* prev,
                        std::unique_ptr<CSMSFrame>* next, std::int32_t* count) const;
  void CopyTo(CSMSRegion* dst, std::int32_t withFrames) const;
  void ResetStatistics();
  std::uint32_t ReadRecords(CChunkStream& stream, std::int32_t n);
  std::uint32_t WriteRecords(CChunkStream& stream) const;
  void QuantiseFrames(const CCodebook* codebooks);
  void BuildLevelEnvelope(float scale);
  void FindFormantPeaks(float scale);
  void ComputeSustainMarks();

  std::int64_t frameListPosition = 0;
  std::uint8_t kindByte = 7;
  std::uint8_t presence = 1;          // P
  std::uint32_t statisticsMask = 0x1fff;  // M
  std::uint32_t value0 = 0;
  float meanPitch = 0.0f;
  float scalarMeans[6] = {};
  double markA = -1.0;
  double markB = -1.0;
  float coefficientMeans[20] = {};
  float valueMeans[40] = {};
  float group14Means[7] = {};
  std::int8_t classByte = -1;
  std::int32_t scoringNoteIndex = -1;
  std::int32_t recordCount = 0;
  std::unique_ptr<std::uint8_t[]> records;  // recordCount x 16 bytes
  std::int32_t valueCount = 0;
  std::uint64_t values[10] = {};
  std::unique_ptr<std::uint8_t[]> block24;
  std::uint32_t block24Values[2] = {};
  std::unique_ptr<std::uint8_t[]> block48;
  std::uint8_t envelopeBits = 0;  // E
  CEnvelope envelopes[5];         // E1 (level envelope) .. E5
  std::unique_ptr<CEnvelope> optionalEnvelope;
  CEnvelope peakEnvelope;     // E6
  CEnvelope densityEnvelope;  // E7
  std::int32_t peakCount = 0;
  float peaks[10][3] = {};
  CEnvelope unionEnvelope;  // E8
  std::uint8_t analysisFlags = 4;
  std::int32_t twoValues[2] = {-1, -1};

 private:
  void UpdateStatistics(const CSMSFrame& frame);
};
