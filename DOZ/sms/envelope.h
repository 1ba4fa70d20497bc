// CEnvelope: the engine's curve type, a chunk with id "ENV ". A value varies over a
// position, held either as points (position, value) on the normalised axis 0..1 or as a
// row of uniformly sampled values indexed by sample number.
//
// Kinds: 1 = points held by reference (one object per point), 2 = sampled values,
// 3 = points held inline, 0 = not configured (evaluates to 0.0). Value modes: 1 real,
// 2 integer (written values truncated toward zero). Interpolation: 1 linear, 2 step,
// 3 cubic (sampled kind and kind 3). Every written value is clamped into [min, max].
// Storage grows in blocks of 25 elements; Clear(1) empties without freeing, and reading
// a body into an envelope reuses its storage and read buffer.
//
// Positions are normalised (0..1) for point kinds and sample indices for the sampled
// kind; values are in the caller's unit (dB, cents, ...). GetValue and SetValue never
// read or write outside the data and never allocate unless a write must grow the storage.
//
// Stored body of "ENV " (little-endian): u32 flags, u32 data length, f32 min, f32 max,
// f32 default, data. Flags: bits 0-1 form (1 constant, 2 points, 3 samples), 16 kind 1,
// 17 real values, 18 linear, 19 floor gate, 20 uniform, 21 8-bit quantisation,
// 22 16-bit quantisation, 23 kind 3, 24 cubic.
//
// Status codes: 0 done, 2 kinds differ or unsupported kind, 4 stream without a file,
// 5 empty, 6 no usable correspondence, 7 inputs not uniformly spaced alike;
// kChunkBadData (3) for a truncated or inconsistent body.
//
// Thread safety: none; an envelope belongs to one engine instance, frame or parameter set.
// Blend outputs must be distinct from their inputs.
#pragma once

#include <cstdint>
#include <memory>

#include "voicedb/chunk.h"

struct EnvelopePoint {
  double position = 0.0;
  float value = 0.0f;
};

inline constexpr std::int32_t kEnvelopeBlock = 25;
// SetValue at this exact position writes every sample, or makes a point envelope flat.
inline constexpr double kEnvelopeWholePosition = 123456.0;

// The cubic weights of the four neighbours i-1, i, i+1, i+2 at fraction t (each computed
// in f64 and narrowed to f32): the Lagrange basis through four equally spaced nodes.
void EnvelopeCubicWeights(double t, float weights[4]);

class CEnvelope : public CChunk {
 public:
  CEnvelope();                         // unconfigured (kind 0)
  explicit CEnvelope(std::uint8_t type);  // then InitAsType(type)
  ~CEnvelope() override;

  std::uint32_t WriteBody(CChunkStream& stream) override;  // slot 13
  std::uint32_t ReadBody(CChunkStream& stream) override;   // slot 14
  // Slot 15: preset configurations (0, 6: two points in -200..200; 3, 7: one sample in
  // -200..200; 8, 9, 10: two points in 0..100000; 1, 2, 4, 5: none). 2 for a type above 10.
  virtual std::int32_t InitAsType(std::uint8_t type);
  // Slot 16: drops the data and configures (see the class comment). Returns 0.
  virtual std::int32_t Configure(std::uint8_t kind, std::uint8_t valueMode, std::uint8_t interpolation,
                                 float minValue, float maxValue, float defaultValue, std::int32_t count,
                                 std::int32_t uniform, std::uint32_t floorGate);

  std::int32_t Clear(std::int32_t keepStorage);
  std::int32_t ResetToDefault();
  std::int32_t CopyTo(CEnvelope* target) const;
  std::int32_t Clone(CEnvelope** out) const;

  float GetValue(double position) const;
  std::int32_t SetValue(double position, float value);
  std::int32_t SetPointValue(std::int32_t index, float value);
  float GetPointValue(std::int32_t index) const;
  // Point i (position, value) or sample i (position i); 0 and 0 out of range.
  std::int32_t GetPoint(std::int32_t index, double* position, float* value) const;
  std::int32_t OffsetValues(float delta);

  // --- blending and range queries ---
  std::int32_t SortValues();
  std::int32_t Interpolate(CEnvelope* b, CEnvelope* out, float weight, CEnvelope* weightEnvelope);
  std::int32_t Blend(CEnvelope* b, CEnvelope* out, float weightA, float weightB);
  std::int32_t CreateBlend(CEnvelope* b, CEnvelope** out, float weightA, float weightB);
  std::int32_t CreateInterpolated(CEnvelope* b, CEnvelope** out, float weight, CEnvelope* weightEnvelope);
  std::int32_t InterpolateWarped(CEnvelope* b, CEnvelope* out, float weightA, float weightB,
                                 CEnvelope* correspondence);
  std::int32_t InterpolateWarpedSampled(CEnvelope* b, CEnvelope* out, float weightA, float weightB,
                                        CEnvelope* correspondence, double step);
  std::int32_t FindNearestPoint(double position) const;
  std::int32_t FindSegmentIndex(double position) const;
  std::int32_t GetNearestPoint(double position, std::uint32_t* index, double* pointPosition,
                               float* value) const;
  std::int32_t CountPointsInRange(double from, double to, std::uint32_t* firstIndex) const;
  std::int32_t AverageInRange(float* meanPosition, float* meanValue, double from, double to) const;
  std::int32_t FindMaximumInRange(float* value, double* position, double from, double to,
                                  std::uint32_t* index) const;
  std::int32_t FindMinimumInRange(float* value, double* position, double from, double to) const;

  // --- configuration and data ---
  std::uint8_t GetKind() const { return kind_; }
  std::uint8_t GetValueMode() const { return valueMode_; }
  std::uint8_t GetInterpolation() const { return interpolation_; }
  float GetMinValue() const { return minValue_; }
  float GetMaxValue() const { return maxValue_; }
  float GetDefaultValue() const { return defaultValue_; }
  std::uint32_t IsPristine() const { return pristine_; }
  std::uint32_t GetFloorGate() const { return floorGate_; }
  std::uint32_t IsUniform() const { return uniform_; }
  void SetUniform(std::uint32_t uniform) { uniform_ = uniform; }
  std::uint32_t GetExtendOnWrite() const { return extendOnWrite_; }
  void SetExtendOnWrite(std::uint32_t extend) { extendOnWrite_ = extend; }
  std::uint8_t GetQuantisation() const { return quantisation_; }
  void SetQuantisation(std::uint8_t quantisation) { quantisation_ = quantisation; }
  std::int32_t GetPointCount() const { return pointCount_; }
  std::int32_t GetPointCapacity() const { return pointCapacity_; }
  std::int32_t GetSampleCount() const { return sampleCount_; }
  std::int32_t GetSampleCapacity() const { return sampleCapacity_; }
  // The sampled kind's values (sampleCount of them); callers may read them directly.
  float* GetSamples() { return samples_.get(); }
  const float* GetSamples() const { return samples_.get(); }
  // Point i of a point kind (0 <= i < pointCount).
  EnvelopePoint& PointAt(std::int32_t i) { return kind_ == 1 ? *pointRefs_[i] : points_[i]; }
  const EnvelopePoint& PointAt(std::int32_t i) const { return kind_ == 1 ? *pointRefs_[i] : points_[i]; }

 protected:
  // Reads the stored body keeping about every `thinStep`-th stored element (1: all).
  std::uint32_t ReadStoredBody(CChunkStream& stream, std::uint32_t thinStep);

  std::uint8_t kind_ = 0;
  std::uint8_t valueMode_ = 0;
  std::uint8_t interpolation_ = 0;
  float minValue_ = 0.0f;
  float defaultValue_ = 0.0f;
  float maxValue_ = 0.0f;
  std::uint32_t pristine_ = 0;
  std::uint32_t floorGate_ = 0;
  std::uint32_t uniform_ = 0;
  std::int32_t pointCount_ = 0;
  std::int32_t pointCapacity_ = 0;
  std::unique_ptr<EnvelopePoint*[]> pointRefs_;  // kind 1; every slot up to the capacity allocated
  std::unique_ptr<EnvelopePoint[]> points_;      // kind 3
  std::int32_t sampleCapacity_ = 0;
  std::int32_t sampleCount_ = 0;
  std::unique_ptr<float[]> samples_;             // kind 2
  std::uint32_t extendOnWrite_ = 1;
  std::uint8_t quantisation_ = 0;  // how WriteBody stores values: 0 f32, 1 8-bit, 2 16-bit
  // Data block of the last ReadBody, kept so the buffer is reused.
  std::unique_ptr<std::uint8_t[]> readBuffer_;
  std::uint32_t readBufferCapacity_ = 0;

 private:
  float ClampAndConvert(float value) const;
  float PointKindValueAt(double x) const;
  float SampledValueAt(double x) const;
  float Segment(std::int32_t left, double fraction, double x, bool cubic) const;
  float CubicAt(const float* values, std::int32_t count, std::int32_t left, double t) const;
  float CubicOverPoints(std::int32_t left, double t) const;
  std::int32_t SearchFirstAbove(double x) const;  // first k >= 1 with position > x, or -1
  void DeletePointRefs();
  void FreePointStorage();
  void FreeSampleStorage();
  bool EnsurePointCapacity(std::int32_t n, bool keepContent);
  bool EnsureSampleCapacityForIndex(std::int32_t index);
  void InsertPoint(std::int32_t at, double x, float value);
  void ReserveSamplesExactly(std::int32_t count);
  bool ReserveReadBuffer(std::uint32_t bytes);
};

// Two derived classes with their own virtual tables and no behaviour of their own.
class CEnvelope_SineEnv : public CEnvelope {
 public:
  CEnvelope_SineEnv() : CEnvelope(0) {}
  ~CEnvelope_SineEnv() override;
};

class CEnvelope_SpecEnv : public CEnvelope {
 public:
  CEnvelope_SpecEnv() : CEnvelope(3) {}
  ~CEnvelope_SpecEnv() override;
};
