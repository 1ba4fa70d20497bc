/*
 * Keeps a time-ordered array of owned frame pointers and answers time queries on it. AddFrame
 * places a frame by its time and AppendFrame at the end, both through Insert, which grows the
 * array in blocks, while endTime_ tracks the latest time seen. GetFrameAtTime uses LocateTime to
 * find the neighbours of a time, fetches one or two frames from the data file or by copying, then
 * expands and blends them.
 */
#include "sms/sms_frame_collection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "voicedb/chunk_stream.h"
#include "voicedb/data_file.h"

namespace {

constexpr double kTol = kFrameTimeTolerance;

// Resamples the frame's samples to trunc(n / s) entries, within the array's storage.
void ResampleSamples(CSMSFrame& frame, float s) {
  const std::int32_t n = frame.sampleCount;
  // Empty frames and zero, negative, NaN or infinite scales leave the frame untouched.
  if (n < 1 || !(s > 0.0f) || !std::isfinite(s) || frame.samples.data() == nullptr) return;
  const double target = std::trunc(n / static_cast<double>(s));
  if (!(target >= 0.0) || target > 0x3FFFFFFF) return;
  const std::int32_t count = static_cast<std::int32_t>(target);
  // The input is copied first because output is written into the same storage and for s < 1 would
  // overwrite samples not yet read.
  std::vector<std::int16_t> source(frame.samples.data(), frame.samples.data() + n);
  if (!frame.samples.Reserve(count)) return;
  for (std::int32_t k = 0; k < count; ++k) {
    if (s >= 1.0f) {
      frame.samples[k] = source[std::min<std::int64_t>(static_cast<std::int64_t>(k * static_cast<double>(s)), n - 1)];
    } else {
      const double x = k * static_cast<double>(s);
      const std::int32_t i = std::min(static_cast<std::int32_t>(x), n - 1);
      const double next = i + 1 < n ? source[i + 1] : source[i];
      // Past the last input the value repeats, and the blend is truncated toward zero.
      frame.samples[k] = static_cast<std::int16_t>(std::trunc(source[i] + (next - source[i]) * (x - i)));
    }
  }
  frame.sampleCount = count;
}

}  // namespace

void BlendNeighbourFrames(CSMSFrame& earlier, const CSMSFrame& later, CSMSFrame* out, std::uint64_t mask, float w,
                          std::int32_t full) {
  // Without full, these groups are copied unblended from the earlier frame.
  constexpr std::uint64_t kUnblended = 0x1f80;  // groups 7-12
  const std::uint64_t blendMask = full ? mask : (mask & ~kUnblended);
  // Mode 3 fades one-sided values by 40 dB and takes samples from the nearer frame at scale 1.
  CSMSFrame::Interpolate(earlier, later, *out, blendMask, w, 3, 44100, 128, 1.0f, 0, nullptr);
  if (!full) earlier.CopyTo(out, mask & kUnblended, 0);
}

CSMSFrameCollection::CSMSFrameCollection() = default;

CSMSFrameCollection::~CSMSFrameCollection() { DeleteFrames(); }

void CSMSFrameCollection::DeleteFrames() {
  for (std::int32_t i = 0; i < count_; ++i) delete frames_[i];
  frames_.reset();
  count_ = 0;
  capacity_ = 0;
}

void CSMSFrameCollection::SetDataFile(CDataFile* file, const char* containerTag) {
  dataFile_ = file;
  if (containerTag != nullptr) std::memcpy(dataFileTag_, containerTag, 4);
}

// Capacity becomes (count + 1) / block + 1 blocks, so 1000 frames with block 1000 give 2000 slots;
// on failure nothing changes. at must lie in [0, count_].
bool CSMSFrameCollection::Insert(std::int32_t at, CSMSFrame* frame, std::uint32_t block) {
  if (count_ >= capacity_) {
    const std::int64_t steps = static_cast<std::int64_t>(count_ + 1) / block + 1;
    const std::int64_t capacity = steps * block;
    if (capacity > 0x7FFFFFFF) return false;
    CSMSFrame** fresh = new (std::nothrow) CSMSFrame*[static_cast<std::size_t>(capacity)]();
    if (fresh == nullptr) return false;
    for (std::int32_t i = 0; i < at; ++i) fresh[i] = frames_[i];
    fresh[at] = frame;
    for (std::int32_t i = at; i < count_; ++i) fresh[i + 1] = frames_[i];
    // Only the pointer array is freed; the frames move to the new one.
    frames_.reset(fresh);
    capacity_ = static_cast<std::int32_t>(capacity);
  } else {
    for (std::int32_t i = count_; i > at; --i) frames_[i] = frames_[i - 1];
    frames_[at] = frame;
  }
  ++count_;
  return true;
}

std::int32_t CSMSFrameCollection::AddFrame(CSMSFrame* frame) {
  if (frame == nullptr) return 0;
  const double t = frame->time;
  std::int32_t p;
  if (count_ == 0 || t <= kTol) {
    p = 0;
  } else if (t >= frames_[count_ - 1]->time - kTol) {
    p = count_;
  } else {
    // Narrow by bisection, then scan for the first frame later than t.
    std::int32_t lo = 0, hi = count_ - 1;
    // Bisection only narrows the range to four entries; the scan decides, placing the new frame
    // after every frame within tolerance of its time.
    while (hi - lo > 3) {
      const std::int32_t mid = (lo + hi) / 2;
      if (frames_[mid]->time > t + kTol) hi = mid;
      else lo = mid;
    }
    p = count_;
    for (std::int32_t i = lo; i < count_; ++i) {
      if (frames_[i]->time > t + kTol) {
        p = i;
        break;
      }
    }
  }
  // 0 is returned whether or not the frame was kept.
  if (!Insert(p, frame, growStep_)) {
    delete frame;  // ownership was taken; memory exhaustion drops the frame
    return 0;
  }
  if (t > endTime_ + kTol) endTime_ = t;
  return 0;
}

std::int32_t CSMSFrameCollection::AppendFrame(CSMSFrame* frame) {
  if (frame == nullptr) return 0;
  // No time order is checked; growth is 1000 slots at a time.
  if (!Insert(count_, frame, 1000)) {
    delete frame;
    return 0;
  }
  if (frame->time > endTime_ + kTol) endTime_ = frame->time;
  return 0;
}

std::int32_t CSMSFrameCollection::LocateTime(double t, std::int32_t* index, float* weight) const {
  std::int32_t indexSink = 0;
  std::int32_t& i = index ? *index : indexSink;
  auto setWeight = [&](double w) {
    if (weight) *weight = static_cast<float>(w);
  };
  i = 0;
  setWeight(0.0);
  if (count_ == 0 || !frames_) return 1;
  // Returns 1 when empty and 2 for NaN or a clearly negative time, with index and weight already
  // zeroed.
  if (std::isnan(t) || t <= -kTol) return 2;
  if (t < kTol) return 0;
  const double last = frames_[count_ - 1]->time;
  if (t >= last - kTol) {
    i = count_ - 1;
    return 0;
  }
  // A period_ of -1 takes the second frame's time as the period.
  double p = period_ == -1.0 ? (count_ >= 2 ? frames_[1]->time : 0.0) : period_;
  const bool usablePeriod = p > 0.0 && std::isfinite(p);
  if (uniform_ && count_ >= 2 && usablePeriod) {
    // Ignoring the tolerance, p = 0.005 and t = 0.0123 give k = 2, and with frame 2 at 0.010 the
    // weight is 0.46.
    const double k = std::trunc((t + kTol) / p);
    i = static_cast<std::int32_t>(std::min(k, static_cast<double>(count_ - 1)));
    setWeight(std::clamp((t - frames_[i]->time) / p, 0.0, 1.0));
    return 0;
  }
  std::int32_t lo = 0, hi = count_ - 1;
  while (hi - lo > 3) {
    const std::int32_t mid = (lo + hi) / 2;
    if (frames_[mid]->time >= t) hi = mid;
    else lo = mid;
  }
  std::int32_t found = -1;
  for (std::int32_t k = lo; k < count_; ++k) {
    if (frames_[k]->time >= t) {
      found = k;
      break;
    }
  }
  // The frame before the first one at or after t; the weight is still measured in periods, not in
  // the real gap.
  i = found < 0 ? count_ - 1 : std::max(found - 1, 0);
  if (usablePeriod) setWeight(std::clamp((t - frames_[i]->time) / p, 0.0, 1.0));
  return 0;
}

std::int32_t CSMSFrameCollection::GetFrame(std::int32_t i, CSMSFrame* out) const {
  if (i < 0 || i >= count_ || out == nullptr) return 1;
  CSMSFrame* frame = frames_[i];
  if (dataFile_ != nullptr) {
    // The in-memory frame supplies only the offset and time; everything else is read from the
    // file.
    CChunkStream stream(dataFile_, frame->GetOffset());
    std::memcpy(stream.containerTag, dataFileTag_, 4);
    std::int32_t status = static_cast<std::int32_t>(out->Read(stream));
    // The header in memory holds the frame's time within this collection.
    out->time = frame->time;
    return status;
  }
  return static_cast<std::int32_t>(frame->CopyTo(out, kFrameFullMask, 1));
}

std::int32_t CSMSFrameCollection::FetchFrame(std::int32_t i, CSMSFrame* out, std::uint64_t mask) const {
  if (dataFile_ != nullptr) {
    std::int32_t status = GetFrame(i, out);
    // After a full read, groups outside mask are freed rather than kept for reuse.
    out->ReleaseGroups(kFrameFullMask & ~mask, 0, 0);
    return status;
  }
  return static_cast<std::int32_t>(frames_[i]->CopyTo(out, mask, 1));
}

std::int32_t CSMSFrameCollection::RemoveFrame(std::int32_t i) {
  if (count_ == 0 || i < 0 || i >= count_) return 1;
  // The frame is detached, not deleted, and endTime_ is unchanged.
  for (std::int32_t k = i; k + 1 < count_; ++k) frames_[k] = frames_[k + 1];
  --count_;
  return 0;
}

std::int32_t CSMSFrameCollection::RemoveTimeRange(double t1, double t2) {
  if (count_ == 0) return 0;
  if (std::isnan(t1) || std::isnan(t2)) return 2;
  t1 = std::max(t1, 0.0);
  t2 = std::max(t2, 0.0);
  if (t1 > t2 || t1 > endTime_) return 2;
  std::int32_t first = 0;
  LocateTime(t1, &first, nullptr);
  // Skips the located frame when t1 lies beyond it by more than the tolerance; first may then pass
  // the end, removing nothing.
  if (t1 > frames_[first]->time + kTol) ++first;
  std::int32_t last = count_ - 1;
  if (first < count_ - 1) LocateTime(t2, &last, nullptr);
  last = std::min(last, count_ - 1);
  if (first > last) return 0;
  for (std::int32_t k = first; k <= last; ++k) delete frames_[k];
  const std::int32_t removed = last - first + 1;
  for (std::int32_t k = last + 1; k < count_; ++k) frames_[k - removed] = frames_[k];
  count_ -= removed;
  return 0;
}

std::int32_t CSMSFrameCollection::ClearFrames(std::int32_t deleteFrames) {
  if (deleteFrames) {
    DeleteFrames();
  } else {
    // Frames are left alive; only the pointer array goes.
    frames_.reset();
    count_ = 0;
    capacity_ = 0;
  }
  return 0;
}

std::int32_t CSMSFrameCollection::GetFrameAtTime(double t, CSMSFrame* out, std::uint64_t mask,
                                                 const FrameFetchExpansion* x, float a, float s,
                                                 std::int32_t full) const {
  if (count_ == 0 || out == nullptr) return 1;
  if (std::isnan(t)) t = 0.0;
  t = std::clamp(t, 0.0, std::max(endTime_, 0.0));
  auto expand = [&](CSMSFrame& f) {
    if (x == nullptr) return;
    // Envelope scale is a x s / 2 and the frequency limit a / 2.
    f.Expand(x->what, x->bandCountMinusOne, x->snapWeight, x->harmonicLimit, a * s * 0.5f, a * 0.5f,
             x->frequencyOffset, x->warp, x->stretch, x->nearestPoint, 0);
  };
  auto finish = [&](CSMSFrame& f) {
    // Resamples only when s differs from 1 and both frame and mask carry samples.
    if (s != 1.0f && (f.flags & mask & FrameGroup(frame_group::kSamples))) ResampleSamples(f, s);
    f.time = t;
  };
  std::int32_t i = 0;
  LocateTime(t, &i, nullptr);
  // Past the last interval the last frame is returned expanded, with time t but not resampled.
  if (i >= count_ - 1 || (count_ == 1)) {
    std::int32_t status = FetchFrame(count_ - 1, out, mask);
    expand(*out);
    out->time = t;
    return status;
  }
  if (t <= frames_[i]->time + kTol || t >= frames_[i + 1]->time - kTol) {
    const std::int32_t k = t <= frames_[i]->time + kTol ? i : i + 1;
    std::int32_t status = FetchFrame(k, out, mask);
    expand(*out);
    finish(*out);
    return status;
  }
  CSMSFrame first, second;
  FetchFrame(i, &first, mask);
  FetchFrame(i + 1, &second, mask);
  expand(first);
  expand(second);
  // The weight uses the real gap: frames at 0.100 and 0.110 with t = 0.1025 give w = 0.25.
  const double span = frames_[i + 1]->time - frames_[i]->time;
  const float w = static_cast<float>((t - frames_[i]->time) / span);
  BlendNeighbourFrames(first, second, out, mask, w, full);
  out->time = t;
  return 0;
}
