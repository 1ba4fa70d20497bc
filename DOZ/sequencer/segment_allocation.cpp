/*
 * Sets the frame count of each segment in a note plan so that a range of segments adds up to a
 * target length, and scores how far the lengths had to be bent. ClassifySegments records unvoiced
 * and silence segments as bit masks, and the Sum helpers total used, available or allocated frames
 * over a clamped range. AllocateSegments chooses between compression, natural lengths first, exact
 * fit, handing spare frames to the nucleus, or scaling. After each rounding step, DistributeWith
 * moves single frames until the total is exact. Lower scores mean less distortion, and 0 means the
 * lengths fit as they are.
 */
#include "sequencer/segment_allocation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "sequencer/phoneme_classes.h"
#include "sequencer/segment_ops.h"
#include "voicedb/phonetic_dictionary.h"

namespace synseq {

namespace {

// The sign is dropped, so a factor of -x costs the same as x.
float TwoThirdsPower(double x) { return static_cast<float>(std::pow(std::fabs(x), 2.0 / 3.0)); }

// This divisor makes StretchScore(0.7) exactly 1, while StretchScore(1) is 0.
const float kStretchDivisor = 1.0f - TwoThirdsPower(0.7);

template <typename Pred, typename Value>
std::int32_t SumIf(const SynNotePlan& plan, std::int32_t a, std::int32_t b, Pred pred, Value value) {
  // The range is clamped to the plan's segments first, and the 64-bit total is clamped into int32
  // at the end.
  ClampSegmentRange(plan, a, b);
  std::int64_t sum = 0;
  for (std::int32_t s = a; s < b; ++s) {
    if (pred(s)) sum += value(s);
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}

bool SegmentUnvoiced(const SynNotePlan& plan, std::int32_t s) {
  return IsUnvoicedPhoneme(SegmentPhoneme(plan, s), plan.dictionary);
}

bool SegmentIsSilence(const SynNotePlan& plan, std::int32_t s) {
  if (plan.dictionary == nullptr) return false;
  return std::strcmp(SegmentPhoneme(plan, s), plan.dictionary->GetSilencePhonemeName()) == 0;
}

// Sums over [a, b) with known classes.
template <typename Pred, typename Value>
std::int64_t SumWith(std::int32_t a, std::int32_t b, Pred pred, Value value) {
  // Unlike SumIf, there is no range clamp and no int32 clamp here, so callers pass a range that is
  // already clamped.
  std::int64_t sum = 0;
  for (std::int32_t s = a; s < b; ++s) {
    if (pred(s)) sum += value(s);
  }
  return sum;
}

std::int32_t Clamp32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

// One frame at a time, round robin from a: each step goes to the next unvoiced segment that
// can take it, or to any segment that can when no unvoiced one can; a segment never drops
// below 0 (the rest is dropped when nothing can take a step). Whole rounds are applied at
// once, which gives the same frames without a step per frame.
void DistributeWith(std::int32_t t, std::int32_t sum, SynNotePlan& plan, std::int32_t a, std::int32_t b,
                    const SegmentClasses& classes) {
  // The difference is kept in 64 bits so that t - sum cannot overflow. For example, t=10 and sum=7
  // give step +1 with 3 frames to place.
  std::int64_t remaining = std::int64_t{t} - sum;
  if (remaining == 0 || a >= b) return;
  const std::int32_t step = remaining > 0 ? 1 : -1;
  if (remaining < 0) remaining = -remaining;
  std::int32_t eligible[kMaxSegments];
  while (remaining > 0) {
    std::int32_t count = 0;
    // Pass 0 admits only unvoiced segments, and pass 1, which runs only if pass 0 found none,
    // admits any segment that can change by one step.
    for (int pass = 0; pass < 2 && count == 0; ++pass) {
      for (std::int32_t s = a; s < b; ++s) {
        const std::int64_t next = std::int64_t{SegmentFrames(plan, s)} + step;
        if ((pass == 1 || classes.Unvoiced(s)) && next >= 0 && next <= INT32_MAX) eligible[count++] = s;
      }
    }
    if (count == 0) return;
    // Whole rounds are applied at once. For example, 7 frames over 3 eligible segments gives +2
    // each, and the last frame goes to the lowest index. When shrinking, rounds is capped by the
    // smallest eligible count so that no segment goes below 0.
    if (remaining >= count) {
      std::int64_t rounds = remaining / count;
      if (step < 0) {
        for (std::int32_t i = 0; i < count; ++i) rounds = std::min<std::int64_t>(rounds, SegmentFrames(plan, eligible[i]));
      }
      for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t& frames = SegmentFrames(plan, eligible[i]);
        frames = Clamp32(frames + step * rounds);
      }
      remaining -= rounds * count;
    } else {
      // The leftover steps go to the first eligible segments in index order from a.
      for (std::int32_t i = 0; i < remaining; ++i) SegmentFrames(plan, eligible[i]) += step;
      remaining = 0;
    }
  }
}

}  // namespace

// The masks are 64-bit with bit s set for segment s, so segment indices must stay below 64.
SegmentClasses ClassifySegments(const SynNotePlan& plan) {
  SegmentClasses c;
  std::int32_t a = 0, b = kMaxSegments;
  ClampSegmentRange(plan, a, b);
  for (std::int32_t s = a; s < b; ++s) {
    if (SegmentUnvoiced(plan, s)) c.unvoiced |= std::uint64_t{1} << s;
    if (SegmentIsSilence(plan, s)) c.silence |= std::uint64_t{1} << s;
  }
  return c;
}

// The penalty for scaling a length by x is 0 at x=1, 1 at x=0.7 and about 4.73 at x=0.
float StretchScore(float x) { return (1.0f - TwoThirdsPower(x)) / kStretchDivisor; }

// The two scores are weighted by p and q. A zero total weight returns the score of factor 0, and a
// negative total adds both scores unweighted.
float BlendStretchScore(float a, float b, float p, float q) {
  const float w = p + q;
  if (w == 0.0f) return StretchScore(0.0f);
  if (w < 0.0f) return StretchScore(a) + StretchScore(b);
  return StretchScore(a) * p / w + StretchScore(b) * q / w;
}

// voiced solves u·voiced/ratio + (s−u)·voiced = t, and unvoiced is voiced/ratio. For example,
// t=80, s=100, u=20 and ratio=0.5 give 0.667 and 1.333. If voiced reaches 1, voiced stays at 1 and
// the unvoiced segments take up the whole difference.
ScaleFactors SegmentScaleFactors(float t, float s, float u, float ratio) {
  if (s == 0.0f) return {};
  ScaleFactors f;
  const float divisor = u / ratio + (s - u);
  f.voiced = divisor > 0.0f ? t / divisor : 1.0f;
  f.unvoiced = f.voiced / ratio;
  if (f.voiced >= 1.0f && u > 0.0f) {
    f.voiced = 1.0f;
    f.unvoiced = (t - (s - u)) / u;
  }
  return f;
}

// The weight is 1 − (1 − base²)·c, where c depends on the class of the first left phoneme: 77/127
// for fricatives and other phonemes, 102/127 for semivowels, nasals and liquids, and 64/127 for
// silence. For example, base 0.5 with silence gives about 0.622.
float NucleusClassWeight(float base, const SynNotePlan& plan) {
  if (base == 1.0f) return 1.0f;  // the same for every class
  const char* p = plan.leftPhoneme[0];
  const CPhoneticDictionary* d = plan.dictionary;
  float c = 77.0f / 127.0f;
  if (InGroup(d, p, kUnvoicedFricatives) || InGroup(d, p, kVoicedFricatives)) {
    c = 77.0f / 127.0f;
  } else if (InGroup(d, p, kSemivowels) || InGroup(d, p, kNasals) || InGroup(d, p, kLiquids)) {
    c = 102.0f / 127.0f;
  } else if (InGroup(d, p, kSilence)) {
    c = 64.0f / 127.0f;
  }
  return 1.0f - (1.0f - base * base) * c;
}

// Each of these sums clamps the range first and saturates to int32. The unvoiced variants use the
// plan's own dictionary.
std::int32_t SumUsed(const SynNotePlan& plan, std::int32_t a, std::int32_t b) {
  return SumIf(plan, a, b, [](std::int32_t) { return true; }, [&](std::int32_t s) { return SegmentUsed(plan, s); });
}
std::int32_t SumAvailable(const SynNotePlan& plan, std::int32_t a, std::int32_t b) {
  return SumIf(plan, a, b, [](std::int32_t) { return true; },
               [&](std::int32_t s) { return SegmentAvailable(plan, s); });
}
std::int32_t SumAllocated(const SynNotePlan& plan, std::int32_t a, std::int32_t b) {
  return SumIf(plan, a, b, [](std::int32_t) { return true; }, [&](std::int32_t s) { return SegmentFrames(plan, s); });
}
std::int32_t SumAvailableNonSilence(const SynNotePlan& plan, std::int32_t a, std::int32_t b) {
  return SumIf(plan, a, b, [&](std::int32_t s) { return !SegmentIsSilence(plan, s); },
               [&](std::int32_t s) { return SegmentAvailable(plan, s); });
}
std::int32_t SumUsedUnvoiced(const SynNotePlan& plan, std::int32_t a, std::int32_t b) {
  return SumIf(plan, a, b, [&](std::int32_t s) { return SegmentUnvoiced(plan, s); },
               [&](std::int32_t s) { return SegmentUsed(plan, s); });
}
std::int32_t SumAvailableUnvoiced(const SynNotePlan& plan, std::int32_t a, std::int32_t b) {
  return SumIf(plan, a, b, [&](std::int32_t s) { return SegmentUnvoiced(plan, s); },
               [&](std::int32_t s) { return SegmentAvailable(plan, s); });
}
std::int32_t SumAllocatedUnvoiced(const SynNotePlan& plan, std::int32_t a, std::int32_t b) {
  return SumIf(plan, a, b, [&](std::int32_t s) { return SegmentUnvoiced(plan, s); },
               [&](std::int32_t s) { return SegmentFrames(plan, s); });
}

// Unvoiced segments are classified with the dictionary passed in rather than plan.dictionary, and
// no silence mask is built.
void DistributeRemainder(std::int32_t t, std::int32_t sum, SynNotePlan& plan, std::int32_t a, std::int32_t b,
                         const CPhoneticDictionary* dictionary) {
  ClampSegmentRange(plan, a, b);
  SegmentClasses classes;
  for (std::int32_t s = a; s < b; ++s) {
    if (IsUnvoicedPhoneme(SegmentPhoneme(plan, s), dictionary)) classes.unvoiced |= std::uint64_t{1} << s;
  }
  DistributeWith(t, sum, plan, a, b, classes);
}

// Returns spare frames left for the nucleus and a distortion score. given skips reclassification
// when the caller already holds the classes.
AllocationResult AllocateSegments(std::int32_t t, SynNotePlan& plan, std::int32_t a, std::int32_t b, std::int32_t nmin,
                                  bool withNucleus, bool naturalFirst, float ratio, const SegmentClasses* given) {
  ClampSegmentRange(plan, a, b);
  const SegmentClasses classes = given != nullptr ? *given : ClassifySegments(plan);
  auto all = [](std::int32_t) { return true; };
  auto unvoiced = [&](std::int32_t s) { return classes.Unvoiced(s); };
  auto used = [&](std::int32_t s) { return SegmentUsed(plan, s); };
  auto available = [&](std::int32_t s) { return SegmentAvailable(plan, s); };
  auto allocated = [&](std::int32_t s) { return SegmentFrames(plan, s); };
  const std::int32_t s3 = Clamp32(SumWith(a, b, all, used));
  // A. The used lengths exceed the target, so every segment is scaled down by its class factor.
  if (s3 > t) {
    // A. Compression.
    const std::int32_t u = Clamp32(SumWith(a, b, unvoiced, used));
    const ScaleFactors f = SegmentScaleFactors(static_cast<float>(t), static_cast<float>(s3), static_cast<float>(u), ratio);
    for (std::int32_t s = a; s < b; ++s) {
      const float factor = classes.Unvoiced(s) ? f.unvoiced : f.voiced;
      SegmentFrames(plan, s) = RoundHalfAway(static_cast<double>(SegmentUsed(plan, s)) * factor);
    }
    // Per-segment rounding can miss t, so DistributeWith settles the last frames.
    DistributeWith(t, Clamp32(SumWith(a, b, all, allocated)), plan, a, b, classes);
    // A target of zero or less returns score 1.
    if (t <= 0) return {0, 1.0f};
    const float u0 = static_cast<float>(SumWith(a, b, unvoiced, allocated));
    const float v0 = static_cast<float>(t) - u0;
    const float tt = static_cast<float>(t);
    // The score is 0.2 plus 0.8 times each class's shrink penalty, weighted by its share of t. For
    // example, both factors at 0.8 give about 0.31.
    const float score = 0.2f + 0.8f * ((u0 / tt) * (1.0f - TwoThirdsPower(f.unvoiced)) +
                                       (v0 / tt) * (1.0f - TwoThirdsPower(f.voiced)));
    return {0, score};
  }
  if (naturalFirst) {
    // B. Natural lengths first.
    for (std::int32_t s = a; s < b; ++s) SegmentFrames(plan, s) = SegmentUsed(plan, s);
    // B. Every segment starts from its used length, and StretchSegments spreads the t − s3 extra
    // frames. The score is 0.2 times the fraction of t left unallocated.
    StretchSegments(static_cast<std::uint32_t>(t - s3), plan, a, b);
    if (t == 0) return {0, 0.0f};
    return {0, 0.2f * static_cast<float>(t - SumWith(a, b, all, allocated)) / static_cast<float>(t)};
  }
  // C. Exact fit.
  const std::int32_t s4 = Clamp32(SumWith(a, b, all, available));
  // C. The target fits within the available frames, so stretching the used lengths suffices and
  // the score is 0.
  if (t <= s4) {
    for (std::int32_t s = a; s < b; ++s) SegmentFrames(plan, s) = SegmentUsed(plan, s);
    StretchSegments(static_cast<std::uint32_t>(t - s3), plan, a, b);
    return {0, 0.0f};
  }
  // e1 is the nucleus segment and e2 the one after it, and both are edges when they exist.
  const std::int32_t e2 = GetNucleusSegment(plan);
  const std::int32_t e1 = e2 >= 0 ? e2 - 1 : -1;
  auto isEdge = [&](std::int32_t s) { return s >= 0 && (s == e1 || s == e2); };
  // r counts the frames beyond all available lengths plus the spare frames of the edge segments
  // that lie inside the range.
  std::int64_t r = std::int64_t{t} - s4;
  for (std::int32_t e : {e1, e2}) {
    if (e >= 0 && e >= a && e < b) r += SegmentSpare(plan, e);
  }
  // Edges keep their used lengths, the other segments take their available lengths, and r is
  // returned as spare frames for the nucleus.
  if (r >= nmin && withNucleus) {
    for (std::int32_t s = a; s < b; ++s) {
      SegmentFrames(plan, s) = isEdge(s) ? SegmentUsed(plan, s) : SegmentAvailable(plan, s);
    }
    const auto spare = static_cast<std::int32_t>(std::min<std::int64_t>(r, INT32_MAX));
    return {spare, 0.2f * static_cast<float>(spare) / static_cast<float>(t)};
  }
  const std::int32_t u4 = Clamp32(SumWith(a, b, unvoiced, available));
  double f = 1.0;
  // Only unvoiced segments are scaled to absorb t − s4. For example, u4=20 with 10 extra frames
  // gives f=1.5.
  if (u4 >= 1) {
    f = (static_cast<double>(u4) + t - s4) / u4;
    for (std::int32_t s = a; s < b; ++s) {
      const std::int32_t m = SegmentAvailable(plan, s);
      SegmentFrames(plan, s) = classes.Unvoiced(s) ? RoundHalfAway(m * f) : m;
    }
  } else if (t - s3 >= nmin && withNucleus) {
    return {0, kRejectedScore};
  } else {
    // Non-silence segments are scaled. If every segment is silence, f = t/s4 only affects the
    // score, and the segments keep their available lengths until DistributeWith.
    const std::int32_t n = Clamp32(SumWith(a, b, [&](std::int32_t s) { return !classes.Silence(s); }, available));
    if (n > 0) {
      f = (static_cast<double>(n) + t - s4) / n;
    } else if (s4 > 0) {
      f = static_cast<double>(t) / s4;
    }
    for (std::int32_t s = a; s < b; ++s) {
      const std::int32_t m = SegmentAvailable(plan, s);
      SegmentFrames(plan, s) = (n >= 1 && !classes.Silence(s)) ? RoundHalfAway(m * f) : m;
    }
  }
  DistributeWith(t, Clamp32(SumWith(a, b, all, allocated)), plan, a, b, classes);
  // For example, f=1.5 gives 0.2 + 0.8·(1 − 0.667^(2/3)), which is about 0.39.
  return {0, 0.2f + 0.8f * (1.0f - TwoThirdsPower(1.0 / f))};
}

}  // namespace synseq
