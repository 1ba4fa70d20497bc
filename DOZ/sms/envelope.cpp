/*
 * Holds one curve inside an "ENV " chunk, stored either as points over positions 0..1 or as a row
 * of samples indexed by sample position. Point kind 1 keeps one heap point object per slot behind
 * a pointer table; kind 3 keeps the points inline; kind 2 is the sample row. Configure (directly
 * or through InitAsType) fixes the kind, value range, default and interpolation and lays out the
 * default points or samples. GetValue then dispatches on the kind to interpolate, and SetValue
 * clamps a value and writes it, inserting points in ascending position order. Storage grows in
 * whole blocks of kEnvelopeBlock, except for ReserveSamplesExactly.
 */
#include "sms/envelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// n raised to the next multiple of the block.
std::int32_t RoundUpToBlock(std::int32_t n) {
  // The block count uses integer division, so n = block gives one block and n = block + 1 gives
  // two; a result past the int32 range throws bad_alloc.
  std::int64_t rounded = (static_cast<std::int64_t>(n - 1) / kEnvelopeBlock + 1) * kEnvelopeBlock;
  if (rounded > std::numeric_limits<std::int32_t>::max()) throw std::bad_alloc();
  return static_cast<std::int32_t>(rounded);
}

// trunc() of a non-negative double as an index, saturated to `limit`.
std::int64_t TruncIndex(double x, std::int64_t limit) {
  // Zero, negative and NaN inputs all give index 0.
  if (!(x > 0.0)) return 0;
  if (x >= static_cast<double>(limit)) return limit;
  return static_cast<std::int64_t>(x);
}

}  // namespace

// These are the weights of samples left-1 .. left+2 around the segment; they pass through left at
// t = 0 and left+1 at t = 1, and at t = 0.5 they are -1/16, 9/16, 9/16, -1/16, summing to 1.
void EnvelopeCubicWeights(double t, float weights[4]) {
  double u = 1.0 - t;
  weights[0] = static_cast<float>(u * u * u / 6.0 - u / 6.0);
  double v = 2.0 - t;
  weights[1] = static_cast<float>(v * v * v / 6.0 - 2.0 * u * u * u / 3.0 - t / 6.0 + u / 3.0);
  double s = 1.0 + t;
  weights[2] = static_cast<float>(s * s * s / 6.0 - 2.0 * t * t * t / 3.0 - u / 6.0 + t / 3.0);
  weights[3] = static_cast<float>(t * t * t / 6.0 - t / 6.0);
}

CEnvelope::CEnvelope() : CChunk(MakeChunkId("ENV ")) {}

CEnvelope::CEnvelope(std::uint8_t type) : CChunk(MakeChunkId("ENV ")) { InitAsType(type); }

CEnvelope::~CEnvelope() {
  // Clear(0) frees the current kind's storage; the two calls after it free both stores whatever
  // the kind.
  Clear(0);
  FreePointStorage();
  FreeSampleStorage();
}

CEnvelope_SineEnv::~CEnvelope_SineEnv() = default;
CEnvelope_SpecEnv::~CEnvelope_SpecEnv() = default;

// ---------------------------------------------------------------------------------------
// Storage

// Kind 1 owns one point object per slot up to the capacity.
void CEnvelope::DeletePointRefs() {
  if (!pointRefs_) return;
  // Every slot up to the capacity owns an object, including spare slots beyond the point count.
  for (std::int32_t i = 0; i < pointCapacity_; ++i) delete pointRefs_[i];
  pointRefs_.reset();
}

void CEnvelope::FreePointStorage() {
  DeletePointRefs();
  points_.reset();
  pointCapacity_ = 0;
  pointCount_ = 0;
}

void CEnvelope::FreeSampleStorage() {
  samples_.reset();
  sampleCapacity_ = 0;
  sampleCount_ = 0;
}

// Makes room for n points of the current point kind. Kind 1 keeps its point objects and
// allocates one per new slot; kind 3 copies the old points only when asked.
bool CEnvelope::EnsurePointCapacity(std::int32_t n, bool keepContent) {
  if (kind_ == 1) {
    // Kind 1 keeps the existing point objects and allocates a fresh object for each new slot;
    // keepContent plays no part here.
    if (n <= pointCapacity_ && pointRefs_) return true;
    std::int32_t capacity = RoundUpToBlock(std::max(n, 1));
    std::unique_ptr<EnvelopePoint*[]> refs(new EnvelopePoint*[capacity]);
    std::int32_t old = pointRefs_ ? pointCapacity_ : 0;
    for (std::int32_t i = 0; i < old; ++i) refs[i] = pointRefs_[i];
    for (std::int32_t i = old; i < capacity; ++i) refs[i] = new EnvelopePoint();
    pointRefs_ = std::move(refs);
    pointCapacity_ = capacity;
    return true;
  }
  // Kind 3 (and any other kind) gets a zeroed inline array, and the old points are copied only
  // when keepContent is set.
  if (n <= pointCapacity_ && points_) return true;
  std::int32_t capacity = RoundUpToBlock(std::max(n, 1));
  std::unique_ptr<EnvelopePoint[]> grown(new EnvelopePoint[capacity]());
  if (keepContent && points_) {
    for (std::int32_t i = 0; i < std::min(pointCount_, capacity); ++i) grown[i] = points_[i];
  }
  points_ = std::move(grown);
  pointCapacity_ = capacity;
  return true;
}

void CEnvelope::ReserveSamplesExactly(std::int32_t count) {
  if (count <= sampleCapacity_ && samples_) return;
  // The size is exact, not rounded to a block, and old samples are not copied; a count of 0 still
  // allocates one element while recording capacity 0.
  std::unique_ptr<float[]> grown(new float[count > 0 ? count : 1]());
  samples_ = std::move(grown);
  sampleCapacity_ = count;
}

bool CEnvelope::EnsureSampleCapacityForIndex(std::int32_t index) {
  if (index < sampleCapacity_ && samples_) return true;
  // The index is rounded up to the next block boundary, so index = block gives two blocks; an
  // overflow returns false instead of throwing.
  std::int64_t capacity = (static_cast<std::int64_t>(index) / kEnvelopeBlock + 1) * kEnvelopeBlock;
  if (capacity > std::numeric_limits<std::int32_t>::max()) return false;
  std::unique_ptr<float[]> grown(new float[static_cast<std::size_t>(capacity)]());
  if (samples_) std::memcpy(grown.get(), samples_.get(), sizeof(float) * static_cast<std::size_t>(sampleCount_));
  samples_ = std::move(grown);
  sampleCapacity_ = static_cast<std::int32_t>(capacity);
  return true;
}

// ---------------------------------------------------------------------------------------
// Configuration

std::int32_t CEnvelope::InitAsType(std::uint8_t type) {
  // Types 0 and 6 give inline points in -200..200, types 3 and 7 a one-sample row in -200..200,
  // and types 8 to 10 inline points in 0..100000. Other types up to 10 return 0 and leave the
  // envelope as it is; types above 10 return 2.
  switch (type) {
    case 0:
    case 6:
      return Configure(3, 1, 1, -200.0f, 200.0f, 0.0f, 1, 0, 0);
    case 3:
    case 7:
      return Configure(2, 1, 1, -200.0f, 200.0f, 0.0f, 1, 0, 0);
    case 8:
    case 9:
    case 10:
      return Configure(3, 1, 1, 0.0f, 100000.0f, 0.0f, 1, 0, 0);
    default:
      return type > 10 ? 2 : 0;
  }
}

std::int32_t CEnvelope::Configure(std::uint8_t kind, std::uint8_t valueMode, std::uint8_t interpolation,
                                  float minValue, float maxValue, float defaultValue, std::int32_t count,
                                  std::int32_t uniform, std::uint32_t floorGate) {
  // Clear runs under the old kind, keeping storage and only resetting counts; the branches below
  // then drop whichever store the new kind does not use.
  Clear(1);
  // Point storage is held either by reference or inline, never both.
  if (kind == 1 && points_) {
    points_.reset();
    pointCapacity_ = 0;
  } else if (kind == 3 && pointRefs_) {
    DeletePointRefs();
    pointCapacity_ = 0;
  }
  kind_ = kind;
  valueMode_ = valueMode;
  interpolation_ = interpolation;
  minValue_ = minValue;
  // A maximum below the minimum is raised to it, and a default outside the range becomes the
  // maximum; for example, range 0..100 with default 300 stores 100.
  maxValue_ = maxValue < minValue ? minValue : maxValue;
  defaultValue_ = (minValue_ <= defaultValue && defaultValue <= maxValue_) ? defaultValue : maxValue_;

  std::int32_t c = std::max(count, 0);
  // A sample row always starts with at least one sample.
  if (kind == 2 && c == 0) c = 1;
  sampleCount_ = c;
  pointCount_ = 0;

  if (kind == 1 || kind == 3) {
    // Point kinds start with at least two points, (0, default) and (1, default), with any extra
    // slots at (0, 0). With uniform set and n = 5, the positions become 0.25, 0.5, 0.75 and an
    // accumulated sum near 1.0.
    std::int32_t n = std::max(c, 2);
    EnsurePointCapacity(n, false);
    pointCount_ = n;
    PointAt(0) = {0.0, defaultValue_};
    PointAt(1) = {1.0, defaultValue_};
    for (std::int32_t i = 2; i < n; ++i) PointAt(i) = {0.0, 0.0f};
    if (uniform != 0 && n > 2) {
      double spacing = 1.0 / (n - 1);
      double position = spacing;
      for (std::int32_t i = 1; i < n; ++i) {
        PointAt(i).position = position;
        position += spacing;
      }
    }
  } else if (kind == 2) {
    ResetToDefault();
  }
  // pristine_ marks an envelope no edit has touched; SetValue and SetPointValue clear it.
  pristine_ = 1;
  floorGate_ = floorGate;
  uniform_ = static_cast<std::uint32_t>(uniform);
  return 0;
}

std::int32_t CEnvelope::Clear(std::int32_t keepStorage) {
  bool pointKind = kind_ == 1 || kind_ == 3;
  bool hasStorage = pointKind ? (pointRefs_ || points_) : (kind_ == 2 && samples_);
  // With keepStorage set, or when nothing is allocated, only the count of the current kind is
  // reset. An emptied row gets its default sample back on the next SetValue.
  if (keepStorage != 0 || !hasStorage) {
    if (pointKind) pointCount_ = 0;
    else if (kind_ == 2) sampleCount_ = 0;
    return 0;
  }
  if (pointKind) {
    if (kind_ == 1) DeletePointRefs();
    else points_.reset();
    pointCount_ = 0;
    pointCapacity_ = 0;
  } else {
    FreeSampleStorage();
  }
  return 0;
}

std::int32_t CEnvelope::ResetToDefault() {
  if (kind_ == 1 || kind_ == 3) {
    // A single block is reallocated when the store cannot hold the two end points.
    if (pointCapacity_ < 2 || (kind_ == 1 ? !pointRefs_ : !points_)) {
      if (kind_ == 1) DeletePointRefs();
      else points_.reset();
      pointCapacity_ = 0;
      EnsurePointCapacity(kEnvelopeBlock, false);
    }
    pointCount_ = 2;
    PointAt(0).position = 0.0;
    PointAt(1).position = 1.0;
    if (valueMode_ == 1) {
      PointAt(0).value = PointAt(1).value = defaultValue_;
    } else if (valueMode_ == 2) {
      // Value mode 2 rounds the default half up before truncation, so 2.5 becomes 3 and -2.5
      // becomes -2. Other value modes leave the end values untouched.
      PointAt(0).value = PointAt(1).value = std::trunc(defaultValue_ + 0.5f);
    }
  } else if (kind_ == 2) {
    // Every sample of the row is reset to the default.
    if (sampleCount_ > sampleCapacity_ || !samples_) ReserveSamplesExactly(sampleCount_);
    for (std::int32_t i = 0; i < sampleCount_; ++i) samples_[i] = defaultValue_;
  }
  return 0;
}

std::int32_t CEnvelope::CopyTo(CEnvelope* target) const {
  if (target == nullptr || target == this) return 0;
  // A target of the same kind keeps its storage; one of another kind is freed first, so it never
  // holds both stores.
  if (target->kind_ == kind_) target->Clear(1);
  else target->Clear(0);
  if (kind_ == 2) {
    target->Configure(kind_, valueMode_, interpolation_, minValue_, maxValue_, defaultValue_, sampleCount_, 0, 0);
    // The copy relies on Configure having sized the target's row to sampleCount_ through
    // ResetToDefault.
    if (sampleCount_ > 0) std::memcpy(target->samples_.get(), samples_.get(), sizeof(float) * sampleCount_);
  } else {
    target->Configure(kind_, valueMode_, interpolation_, minValue_, maxValue_, defaultValue_, pointCount_,
                      static_cast<std::int32_t>(uniform_), floorGate_);
    if (kind_ == 1 || kind_ == 3) {
      for (std::int32_t i = 0; i < pointCount_; ++i) target->PointAt(i) = PointAt(i);
    }
  }
  return 0;
}

std::int32_t CEnvelope::Clone(CEnvelope** out) const {
  if (out == nullptr) return 0;
  *out = new CEnvelope();
  return CopyTo(*out);
}

// ---------------------------------------------------------------------------------------
// Evaluation

float CEnvelope::GetValue(double x) const {
  if (kind_ == 1 || kind_ == 3) return PointKindValueAt(x);
  if (kind_ == 2) return SampledValueAt(x);
  return 0.0f;
}

std::int32_t CEnvelope::SearchFirstAbove(double x) const {
  // This returns the first index k >= 1 whose position exceeds x, or -1 when none does. Bisection
  // narrows the range to at most four candidates before the linear scan, which requires ascending
  // positions.
  std::int32_t lo = 1, hi = pointCount_;
  while (hi - lo > 4) {
    std::int32_t mid = (lo + hi) / 2;
    if (x >= PointAt(mid).position) lo = mid;
    else hi = mid + 1;
  }
  for (std::int32_t k = lo; k < hi; ++k) {
    if (PointAt(k).position > x) return k;
  }
  return -1;
}

float CEnvelope::CubicAt(const float* values, std::int32_t count, std::int32_t left, double t) const {
  float w[4];
  EnvelopeCubicWeights(t, w);
  // Indices are clamped to the row, so the first and last segments reuse the end sample; for
  // example, left = 0 uses values[0] for left-1.
  auto at = [values, count](std::int32_t i) { return values[std::clamp(i, 0, count - 1)]; };
  float sum = w[0] * at(left - 1) + 0.0f;
  sum = sum + w[1] * at(left);
  sum = sum + w[2] * at(left + 1);
  sum = sum + w[3] * at(left + 2);
  return sum;
}

float CEnvelope::CubicOverPoints(std::int32_t left, double t) const {
  float w[4];
  EnvelopeCubicWeights(t, w);
  std::int32_t n = pointCount_;
  auto at = [this, n](std::int32_t i) { return PointAt(std::clamp(i, 0, n - 1)).value; };
  float sum = w[0] * at(left - 1) + 0.0f;
  sum = sum + w[1] * at(left);
  sum = sum + w[2] * at(left + 1);
  sum = sum + w[3] * at(left + 2);
  return sum;
}

// Linear or cubic on the segment (left, left + 1) of a point kind.
float CEnvelope::Segment(std::int32_t left, double fraction, double x, bool cubic) const {
  const EnvelopePoint& l = PointAt(left);
  // An exact hit on the left point returns its value without interpolating.
  if (x == l.position) return l.value;
  float lv = l.value;
  float rv = PointAt(std::min(left + 1, pointCount_ - 1)).value;
  // With the floor gate set, a segment whose end sits at or below the minimum holds the other
  // end's value instead of ramping.
  if (floorGate_) {
    if (minValue_ >= rv) return lv;
    if (minValue_ >= lv) return rv;
  }
  if (cubic) return CubicOverPoints(left, fraction);
  return static_cast<float>(lv + static_cast<double>(rv - lv) * fraction);
}

float CEnvelope::PointKindValueAt(double x) const {
  const std::int32_t n = pointCount_;
  if (n < 1) return 0.0f;
  // NaN and positions at or before 0 give the first point's value.
  if (x <= 0.0 || std::isnan(x)) return PointAt(0).value;
  if (x >= 1.0) return PointAt(n - 1).value;
  if (n < 2) return PointAt(0).value;
  // Cubic interpolation applies only to inline points; kind 1 with interpolation 3 falls through
  // to the last point's value.
  const bool cubicAllowed = kind_ == 3 && interpolation_ == 3;

  if (uniform_) {
    double spacing = PointAt(1).position;
    if (spacing > 0.0) {
      // The segment comes straight from the spacing; for example, spacing 0.25 and x = 0.6 give q
      // = 2.4, which is segment 2 with fraction 0.4.
      double q = x / spacing;
      if (q >= n - 1) return PointAt(n - 1).value;
      std::int32_t i = static_cast<std::int32_t>(q);
      if (interpolation_ == 1) return Segment(i, q - i, x, false);
      if (interpolation_ == 2) return PointAt(i).value;
      if (cubicAllowed) return Segment(i, q - i, x, true);
      return PointAt(n - 1).value;  // other modes find nothing
    }
  }
  std::int32_t k = SearchFirstAbove(x);
  // When no point lies above x, the last point's value is returned.
  if (k < 1) return PointAt(n - 1).value;
  const EnvelopePoint& l = PointAt(k - 1);
  const EnvelopePoint& r = PointAt(k);
  double fraction = (x - l.position) / (r.position - l.position);
  if (interpolation_ == 1) return Segment(k - 1, fraction, x, false);
  if (interpolation_ == 2) return l.value;
  if (cubicAllowed) return Segment(k - 1, fraction, x, true);
  return PointAt(n - 1).value;
}

float CEnvelope::SampledValueAt(double x) const {
  const std::int32_t m = sampleCount_;
  if (m < 1 || !samples_) return 0.0f;
  if (x <= 0.0 || std::isnan(x)) return samples_[0];
  // Past the last sample the row holds its last value; with extendOnWrite_, a position that rounds
  // beyond the end gives the default instead. For m = 4, x = 3.4 reads samples[3], while x = 3.6
  // gives the default.
  if (x >= m - 1) {
    if (extendOnWrite_ && std::trunc(x + 0.5) > m - 1) return defaultValue_;
    return samples_[m - 1];
  }
  std::int32_t i = static_cast<std::int32_t>(x);
  if (interpolation_ == 1) {
    float a = samples_[i];
    float b = samples_[std::min(i + 1, m - 1)];
    return static_cast<float>(a + static_cast<double>(b - a) * (x - i));
  }
  if (interpolation_ == 3) return CubicAt(samples_.get(), m, i, x - i);
  // Any other interpolation mode takes the nearest sample; since x < m - 1, the rounded index
  // stays inside the row.
  return samples_[static_cast<std::int32_t>(x + 0.5)];
}

// ---------------------------------------------------------------------------------------
// Editing

float CEnvelope::ClampAndConvert(float value) const {
  // After clamping, value mode 1 keeps the float and mode 2 truncates toward zero (-2.7 becomes
  // -2); any other mode stores 0.
  if (value < minValue_) value = minValue_;
  if (value > maxValue_) value = maxValue_;
  if (valueMode_ == 1) return value;
  if (valueMode_ == 2) return std::trunc(value);
  return 0.0f;
}

void CEnvelope::InsertPoint(std::int32_t at, double x, float value) {
  const std::int32_t n = pointCount_;
  // A full store grows by one block. For kind 1, the spare object in slot n is rotated into slot
  // `at`, so no object is lost or newly allocated.
  if (n >= pointCapacity_) EnsurePointCapacity(pointCapacity_ + kEnvelopeBlock, true);
  if (kind_ == 1) {
    EnvelopePoint* spare = pointRefs_[n];
    for (std::int32_t i = n; i > at; --i) pointRefs_[i] = pointRefs_[i - 1];
    pointRefs_[at] = spare;
  } else {
    for (std::int32_t i = n; i > at; --i) points_[i] = points_[i - 1];
  }
  PointAt(at) = {x, value};
  pointCount_ = n + 1;
}

std::int32_t CEnvelope::SetValue(double x, float v) {
  v = ClampAndConvert(v);
  pristine_ = 0;
  if (kind_ == 2) {
    if (sampleCount_ < 1) {
      // An emptied row first gets back its one default sample.
      sampleCount_ = 1;
      ReserveSamplesExactly(1);
      samples_[0] = defaultValue_;
    }
    const std::int32_t m = sampleCount_;
    if (x == kEnvelopeWholePosition) {
      for (std::int32_t i = 0; i < m; ++i) samples_[i] = v;
    } else if (x <= 0.0) {
      samples_[0] = v;
    } else if (x < m - 1) {
      // An interior position is rounded to the nearest sample.
      samples_[static_cast<std::int32_t>(x + 0.5)] = v;
    } else if (x > m - 1 && extendOnWrite_ && x + 0.5 < static_cast<double>(INT32_MAX - kEnvelopeBlock)) {
      std::int32_t j = static_cast<std::int32_t>(x + 0.5);
      if (!EnsureSampleCapacityForIndex(j)) return 0;
      for (std::int32_t i = m; i < j; ++i) samples_[i] = 0.0f;
      samples_[j] = v;
      sampleCount_ = j + 1;
    } else {
      // Any other position at or past the end overwrites the last sample.
      samples_[m - 1] = v;
    }
    return 0;
  }
  if (kind_ != 1 && kind_ != 3) return 0;
  if (std::isnan(x)) return 0;
  if (pointCount_ < 2) ResetToDefault();  // an emptied list gets back its two end points

  const std::int32_t n = pointCount_;
  if (x == kEnvelopeWholePosition) {
    // Writing the whole envelope collapses it to two end points, both with the value v.
    ResetToDefault();
    PointAt(0).value = v;
    PointAt(1).value = v;
    return 0;
  }
  // For kind 3, positions within 1e-8 of either end write the end point instead of inserting.
  const double low = kind_ == 3 ? 1e-8 : 0.0;
  const double high = kind_ == 3 ? 0.99999999 : 1.0;
  if (x <= low) {
    PointAt(0).value = v;
    return 0;
  }
  if (x >= high) {
    PointAt(n - 1).value = v;
    return 0;
  }
  // A position beyond the second-to-last point is inserted just before the last point, without any
  // search.
  if (x >= PointAt(n - 2).position + 1e-8) {
    InsertPoint(n - 1, x, v);
    return 0;
  }
  std::int32_t lo = 1, hi = n;
  if (x > PointAt(n - 2).position && n >= 3) {
    lo = n - 2;
  } else if (uniform_) {
    double spacing = PointAt(1).position;
    double q = spacing > 0.0 ? x / spacing : 1.0;
    // For even spacing, the index is estimated from the spacing and only a window of about three
    // slots is scanned, clamped to the list's ends.
    std::int64_t index = TruncIndex(q, n);
    lo = static_cast<std::int32_t>(index);
    hi = lo + 3;
    if (lo >= n - 1) {
      lo = n - 2;
      hi = n;
    }
    if (lo < 1) {
      lo = 1;
      hi = 5;
    }
    hi = std::min(hi, n);
    uniform_ = 0;  // an inserted point breaks the even spacing
  } else if (n - 1 >= 5) {
    while (hi - lo > 4) {
      std::int32_t mid = (lo + hi) / 2;
      if (x >= PointAt(mid).position) lo = mid;
      else hi = mid + 1;
    }
  }
  // A position strictly between two points is inserted there, and an equal position overwrites
  // that point; when no slot in the window matches, nothing is written.
  for (std::int32_t k = lo; k < hi; ++k) {
    if (PointAt(k - 1).position < x && x < PointAt(k).position) {
      InsertPoint(k, x, v);
      return 0;
    }
    if (x == PointAt(k).position) {
      PointAt(k).value = v;
      return 0;
    }
  }
  return 0;
}

std::int32_t CEnvelope::SetPointValue(std::int32_t index, float value) {
  // Out-of-range indices are ignored, and pristine_ is cleared only when a value is actually
  // written.
  value = ClampAndConvert(value);
  if (kind_ == 2) {
    if (index >= 0 && index < sampleCount_) {
      samples_[index] = value;
      pristine_ = 0;
    }
  } else if (kind_ == 1 || kind_ == 3) {
    if (index >= 0 && index < pointCount_) {
      PointAt(index).value = value;
      pristine_ = 0;
    }
  }
  return 0;
}

float CEnvelope::GetPointValue(std::int32_t index) const {
  if (kind_ == 2) return (index >= 0 && index < sampleCount_) ? samples_[index] : 0.0f;
  if (kind_ == 1 || kind_ == 3) return (index >= 0 && index < pointCount_) ? PointAt(index).value : 0.0f;
  return 0.0f;
}

std::int32_t CEnvelope::GetPoint(std::int32_t index, double* position, float* value) const {
  double p = 0.0;
  float v = 0.0f;
  // For a sample row the reported position is the index itself; out-of-range indices and other
  // kinds report 0 and 0.
  if (kind_ == 2 && index >= 0 && index < sampleCount_) {
    p = index;
    v = samples_[index];
  } else if ((kind_ == 1 || kind_ == 3) && index >= 0 && index < pointCount_) {
    p = PointAt(index).position;
    v = PointAt(index).value;
  }
  if (position) *position = p;
  if (value) *value = v;
  return 0;
}

std::int32_t CEnvelope::OffsetValues(float delta) {
  if (kind_ == 2) {
    // The offset is added without clamping to the range and without clearing pristine_.
    for (std::int32_t i = 0; i < sampleCount_; ++i) samples_[i] += delta;
  } else if (kind_ == 1 || kind_ == 3) {
    for (std::int32_t i = 0; i < pointCount_; ++i) PointAt(i).value += delta;
  }
  return 0;
}
