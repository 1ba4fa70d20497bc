// The stored body of "ENV ": writing with quantisation and reading (optionally thinned).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sms/envelope.h"

namespace {

// Bits 0-1 of the flags give the stored form; each other constant is a single flag from the class
// comment.
constexpr std::uint32_t kFormMask = 0x3;
constexpr std::uint32_t kFormConstant = 1;
constexpr std::uint32_t kFormPoints = 2;
constexpr std::uint32_t kFormSamples = 3;
constexpr std::uint32_t kFlagByReference = 0x10000;
constexpr std::uint32_t kFlagRealValues = 0x20000;
constexpr std::uint32_t kFlagLinear = 0x40000;
constexpr std::uint32_t kFlagFloorGate = 0x80000;
constexpr std::uint32_t kFlagUniform = 0x100000;
constexpr std::uint32_t kFlagQuantised8 = 0x200000;
constexpr std::uint32_t kFlagQuantised16 = 0x400000;
constexpr std::uint32_t kFlagInline = 0x800000;
constexpr std::uint32_t kFlagCubic = 0x1000000;

// Status returned when the stream has no file.
constexpr std::uint32_t kNoFile = 4;

// trunc((value - min) / (max - min) x scale), the division in f32 and the product in f64;
// 0 when max equals min. Values outside the range are held at its ends.
std::uint32_t QuantiseValue(float value, float minValue, float maxValue, double scale) {
  // With min -200, max 200, value 0 and scale 255, ratio = 0.5 and the result is 127. Values below
  // min and NaN give 0.
  if (maxValue == minValue) return 0;
  float ratio = (value - minValue) / (maxValue - minValue);
  double q = std::trunc(static_cast<double>(ratio) * scale);
  if (!(q > 0.0)) return 0;
  if (q > scale) return static_cast<std::uint32_t>(scale);
  return static_cast<std::uint32_t>(q);
}

// Maps 0..1 onto 0..65535 by truncation, so 0.5 gives 32767.
std::uint16_t QuantisePosition(double position) {
  double q = std::trunc(position * 65535.0);
  if (!(q > 0.0)) return 0;
  if (q > 65535.0) return 65535;
  return static_cast<std::uint16_t>(q);
}

// The inverse of QuantiseValue, up to the truncation. 127 in -200..200 at scale 255 gives about
// -0.78.
float DequantiseValue(std::uint32_t q, float minValue, float maxValue, double scale) {
  float spread = (maxValue - minValue) * static_cast<float>(q);
  return static_cast<float>(spread / scale + minValue);
}

// Builds values byte by byte as little-endian, whatever the host's byte order or alignment.
std::uint16_t LoadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

float LoadF32(const std::uint8_t* p) {
  std::uint32_t raw = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                      (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  float value;
  std::memcpy(&value, &raw, 4);
  return value;
}

// Decoder of one stored point list (forms 2 with quantisation 0, 1 or 2).
struct StoredPoints {
  const std::uint8_t* data;
  std::uint32_t count;
  std::uint8_t quantisation;
  float minValue, maxValue;

  // Unquantised points are stored as pairs of f32 position and value, 8 bytes each. Quantised
  // lists hold all u16 positions first, then count values. With count 3 and 8-bit values, point
  // 1's value is at byte 7.
  EnvelopePoint At(std::uint32_t k) const {
    EnvelopePoint p;
    if (quantisation == 0) {
      p.position = LoadF32(data + 8 * k);
      p.value = LoadF32(data + 8 * k + 4);
    } else if (quantisation == 1) {
      p.position = LoadU16(data + 2 * k) / 65535.0;
      p.value = DequantiseValue(data[2 * count + k], minValue, maxValue, 255.0);
    } else {
      p.position = LoadU16(data + 2 * k) / 65535.0;
      p.value = DequantiseValue(LoadU16(data + 2 * count + 2 * k), minValue, maxValue, 65535.0);
    }
    return p;
  }
};

}  // namespace

// A point envelope of exactly two points with equal values at 0 and 1 is stored as one constant
// value; other point envelopes are stored as a list, and sampled ones as f32 samples. The length
// written must equal the bytes that follow the header.
std::uint32_t CEnvelope::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kNoFile;
  const std::uint8_t q = quantisation_;
  std::uint32_t flags = 0;
  std::uint32_t length = 0;
  const bool pointKind = kind_ == 1 || kind_ == 3;
  const std::int32_t n = pointKind ? pointCount_ : 0;
  const bool constantPoints = pointKind && n == 2 && GetValue(0.0) == GetValue(1.0);

  if (pointKind) {
    if (constantPoints) {
      flags |= kFormConstant;
      length = q == 0 ? 4 : (q == 1 ? 1 : 2);
    } else {
      flags |= kFormPoints;
      length = static_cast<std::uint32_t>(n) * (q == 0 ? 8 : (q == 1 ? 3 : 4));
    }
  } else if (kind_ == 2) {
    const std::int32_t m = sampleCount_;
    // A single sample uses the constant form. Samples are always written as f32, whatever the
    // quantisation setting.
    flags |= m == 1 ? kFormConstant : kFormSamples;
    length = static_cast<std::uint32_t>(std::max(m, 0)) * 4;
  }
  // Kinds 1 and 3 get separate flags, but the reader turns either into kind 3. A kind 0 envelope
  // gets neither flag and reads back as kind 2.
  if (kind_ == 1) flags |= kFlagByReference;
  if (kind_ == 3) flags |= kFlagInline;
  if (q == 1) flags |= kFlagQuantised8;
  if (q == 2) flags |= kFlagQuantised16;
  if (valueMode_ == 1) flags |= kFlagRealValues;
  if (interpolation_ == 1) flags |= kFlagLinear;
  // Step interpolation has no flag; the reader chooses it when neither the linear nor the cubic
  // flag is set.
  if (interpolation_ == 3) flags |= kFlagCubic;
  if (floorGate_) flags |= kFlagFloorGate;
  if (uniform_) flags |= kFlagUniform;

  stream.Write32(flags);
  stream.Write32(length);
  stream.Write32(minValue_);
  stream.Write32(maxValue_);
  stream.Write32(defaultValue_);

  if (pointKind && constantPoints) {
    float v = PointAt(0).value;
    if (q == 0) {
      stream.Write32(v);
    } else if (q == 1) {
      std::uint8_t b = static_cast<std::uint8_t>(QuantiseValue(v, minValue_, maxValue_, 255.0));
      stream.WriteBytes(&b, 1);
    } else {
      stream.Write16(static_cast<std::uint16_t>(QuantiseValue(v, minValue_, maxValue_, 65535.0)));
    }
  } else if (pointKind) {
    if (q == 0) {
      for (std::int32_t k = 0; k < n; ++k) {
        stream.Write32(static_cast<float>(PointAt(k).position));
        stream.Write32(PointAt(k).value);
      }
    } else {
      // Quantised order matches StoredPoints::At: all positions, then all values.
      for (std::int32_t k = 0; k < n; ++k) stream.Write16(QuantisePosition(PointAt(k).position));
      for (std::int32_t k = 0; k < n; ++k) {
        if (q == 1) {
          std::uint8_t b = static_cast<std::uint8_t>(QuantiseValue(PointAt(k).value, minValue_, maxValue_, 255.0));
          stream.WriteBytes(&b, 1);
        } else {
          stream.Write16(static_cast<std::uint16_t>(QuantiseValue(PointAt(k).value, minValue_, maxValue_, 65535.0)));
        }
      }
    }
  } else if (kind_ == 2) {
    for (std::int32_t i = 0; i < sampleCount_; ++i) stream.Write32(samples_[i]);
  }
  return 0;
}

// Grows only when a larger block is needed, without keeping the old content. It allocates at least
// one byte, so an empty body still gets a buffer.
bool CEnvelope::ReserveReadBuffer(std::uint32_t bytes) {
  if (bytes <= readBufferCapacity_ && readBuffer_) return true;
  readBuffer_.reset(new std::uint8_t[bytes > 0 ? bytes : 1]);
  readBufferCapacity_ = bytes;
  return true;
}

std::uint32_t CEnvelope::ReadBody(CChunkStream& stream) { return ReadStoredBody(stream, 1); }

std::uint32_t CEnvelope::ReadStoredBody(CChunkStream& stream, std::uint32_t thinStep) {
  if (!stream.HasFile()) return kNoFile;
  std::uint32_t flags = 0, length = 0;
  float minValue = 0.0f, maxValue = 0.0f, defaultValue = 0.0f;
  stream.Read32(flags);
  stream.Read32(length);
  stream.Read32(minValue);
  stream.Read32(maxValue);
  stream.Read32(defaultValue);
  // Header and length are checked before the buffer is sized; failure returns kChunkBadData.
  if (stream.Failed() || !stream.Require(length, 1)) return kChunkBadData;
  ReserveReadBuffer(length);
  stream.ReadBytes(readBuffer_.get(), length);
  if (stream.Failed()) return kChunkBadData;

  // Emptied keeping its storage, so reading into an existing envelope does not allocate.
  Clear(1);

  // Either point flag reads back as the inline kind.
  const std::uint8_t kind = (flags & (kFlagInline | kFlagByReference)) ? 3 : 2;
  const std::uint8_t valueMode = (flags & kFlagRealValues) ? 1 : 2;
  const std::uint8_t interpolation = (flags & kFlagCubic) ? 3 : ((flags & kFlagLinear) ? 1 : 2);
  const std::uint32_t floorGate = (flags & kFlagFloorGate) ? 1 : 0;
  const std::int32_t uniform = (flags & kFlagUniform) ? 1 : 0;
  // When both quantisation flags are set, 8-bit wins.
  const std::uint8_t q = (flags & kFlagQuantised8) ? 1 : ((flags & kFlagQuantised16) ? 2 : 0);
  const std::uint32_t form = flags & kFormMask;
  const std::uint8_t* data = readBuffer_.get();
  if (thinStep < 1) thinStep = 1;

  if (kind == 3) {
    // A constant is expanded into a flat two-point envelope at positions 0 and 1.
    if (form == kFormConstant) {
      std::uint32_t needed = q == 0 ? 4 : (q == 1 ? 1 : 2);
      if (length < needed) {
        stream.SetFailed();
        return kChunkBadData;
      }
      Configure(3, valueMode, interpolation, minValue, maxValue, defaultValue, 0, uniform, floorGate);
      float v = q == 0 ? LoadF32(data)
                       : (q == 1 ? DequantiseValue(data[0], minValue, maxValue, 255.0)
                                 : DequantiseValue(LoadU16(data), minValue, maxValue, 65535.0));
      SetValue(0.0, v);
      SetValue(1.0, v);
      return 0;
    }
    // Trailing bytes short of a whole point are ignored: length 20 with f32 values gives 2 points.
    const std::uint32_t stored = length / (q == 2 ? 4 : (q == 1 ? 3 : 8));
    StoredPoints points{data, stored, q, minValue, maxValue};
    if (thinStep == 1) {
      Configure(3, valueMode, interpolation, minValue, maxValue, defaultValue, static_cast<std::int32_t>(stored),
                uniform, floorGate);
      for (std::uint32_t k = 0; k < stored; ++k) PointAt(static_cast<std::int32_t>(k)) = points.At(k);
      return 0;
    }
    // Keeps stored / thinStep points (at least 1): every thinStep-th from the start, with the last
    // stored point always as the final one. Ten stored points at step 3 keep points 0, 3 and 9.
    std::int32_t count = static_cast<std::int32_t>(std::max<std::uint32_t>(stored / thinStep, 1));
    Configure(3, valueMode, interpolation, minValue, maxValue, defaultValue, count, uniform, floorGate);
    if (stored == 0) return 0;
    const std::int32_t kept = pointCount_;
    std::uint64_t j = 0;
    for (std::int32_t k = 0; k + 1 < kept; ++k) {
      PointAt(k) = points.At(static_cast<std::uint32_t>(std::min<std::uint64_t>(j, stored - 1)));
      j += thinStep;
    }
    PointAt(kept - 1) = points.At(stored - 1);
    return 0;
  }

  // Sampled values.
  const std::uint32_t stored = length / 4;
  // A constant sampled body needs its 4-byte value; it is written to sample 0.
  if (form == kFormConstant) {
    if (length < 4) {
      stream.SetFailed();
      return kChunkBadData;
    }
    Configure(2, valueMode, interpolation, minValue, maxValue, defaultValue,
              thinStep == 1 ? static_cast<std::int32_t>(stored) : 1, uniform, floorGate);
    SetValue(0.0, LoadF32(data));
    return 0;
  }
  if (thinStep == 1) {
    Configure(2, valueMode, interpolation, minValue, maxValue, defaultValue, static_cast<std::int32_t>(stored),
              uniform, floorGate);
    // Each value goes through SetPointValue, so it is held in min..max like any written value.
    for (std::uint32_t i = 0; i < stored; ++i) SetPointValue(static_cast<std::int32_t>(i), LoadF32(data + 4 * i));
    return 0;
  }
  // Thinned the same way as point lists: every thinStep-th sample, with the last stored sample
  // always kept.
  std::int32_t count = static_cast<std::int32_t>(std::max<std::uint32_t>(stored / thinStep, 1));
  Configure(2, valueMode, interpolation, minValue, maxValue, defaultValue, count, uniform, floorGate);
  if (stored == 0) return 0;
  std::uint64_t j = 0;
  for (std::int32_t i = 0; i + 1 < count; ++i) {
    SetPointValue(i, LoadF32(data + 4 * std::min<std::uint64_t>(j, stored - 1)));
    j += thinStep;
  }
  SetPointValue(count - 1, LoadF32(data + 4 * (stored - 1)));
  return 0;
}
