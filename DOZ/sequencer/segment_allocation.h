// Segment length allocation: how many frames each segment of a range of a note plan gets so
// that the range fills a frame budget exactly, and the stretch score that the unit choice
// uses to compare candidates. Unvoiced consonants are the most elastic material; a held
// nucleus takes what is left over.
//
// Reads segmentUsed (natural), segmentAvailable (maximum) and segmentSpare of the plan and
// writes segmentFrames of the segments in [a, b) only. Pure functions on the caller's plan,
// no allocation, no lock; frames are analysis frames of the engine (256 samples).
#pragma once

#include <cstdint>

#include "sequencer/syn_note_plan.h"

class CPhoneticDictionary;

namespace synseq {

// Unvoiced segments shrink this many times harder than voiced ones (timingParams[5]).
inline constexpr float kUnvoicedCompression = 1.25f;
// Score that marks a rejected candidate.
inline constexpr float kRejectedScore = 10000.0f;

// (1 - x^(2/3)) / (1 - 0.7^(2/3)).
float StretchScore(float x);
// StretchScore(a) p / (p + q) + StretchScore(b) q / (p + q); StretchScore(0) when p + q is 0;
// the plain sum when p + q is negative.
float BlendStretchScore(float a, float b, float p, float q);

struct ScaleFactors {
  float unvoiced = 1.0f;
  float voiced = 1.0f;
};
// Factors that shrink S natural frames (U of them unvoiced) to T: fv = T / (U / ratio +
// (S - U)), fu = fv / ratio; once fv would reach 1 (and U > 0), fv = 1 and fu = (T - (S - U)) / U.
// {1, 1} for S = 0.
ScaleFactors SegmentScaleFactors(float t, float s, float u, float ratio = kUnvoicedCompression);

// 1 - (1 - base^2) c, c by the class of the plan's first left phoneme: fricatives 77/127,
// semivowels, nasals and liquids 102/127, silence 64/127, anything else 77/127.
float NucleusClassWeight(float base, const SynNotePlan& plan);

// Sums over segments [a, b) (clamped to the plan's segments; 0 for a plan without units).
std::int32_t SumUsed(const SynNotePlan& plan, std::int32_t a, std::int32_t b);
std::int32_t SumAvailable(const SynNotePlan& plan, std::int32_t a, std::int32_t b);
std::int32_t SumAllocated(const SynNotePlan& plan, std::int32_t a, std::int32_t b);
std::int32_t SumAvailableNonSilence(const SynNotePlan& plan, std::int32_t a, std::int32_t b);
std::int32_t SumUsedUnvoiced(const SynNotePlan& plan, std::int32_t a, std::int32_t b);
std::int32_t SumAvailableUnvoiced(const SynNotePlan& plan, std::int32_t a, std::int32_t b);
std::int32_t SumAllocatedUnvoiced(const SynNotePlan& plan, std::int32_t a, std::int32_t b);

// Per-segment classes of a plan's phonemes (bit s for segment s): unvoiced, and the silence
// phoneme. The unit choice computes them once per search; the names do not change meanwhile.
struct SegmentClasses {
  std::uint64_t unvoiced = 0;
  std::uint64_t silence = 0;
  bool Unvoiced(std::int32_t s) const { return (unvoiced >> s) & 1u; }
  bool Silence(std::int32_t s) const { return (silence >> s) & 1u; }
};
SegmentClasses ClassifySegments(const SynNotePlan& plan);

struct AllocationResult {
  std::int32_t spare = 0;  // frames left for the held nucleus
  float score = 0.0f;      // stretch score (0 = natural fit)
};
// Allocates `t` frames over segments [a, b):
//   A. natural sum above t: shrink (unvoiced harder), then correct the sum;
//   B. naturalFirst: natural lengths, the extra frames stretched up to the maxima;
//   C. exact fit: as B while t fits the maxima; beyond them the nucleus edges keep their
//      natural lengths and the spare frames are returned for stationary units (withNucleus,
//      at least nmin of them), or else the extra frames go to unvoiced (or non-silence)
//      segments beyond their maxima.
// `classes` may give the plan's segment classes (else they are computed).
AllocationResult AllocateSegments(std::int32_t t, SynNotePlan& plan, std::int32_t a, std::int32_t b, std::int32_t nmin,
                                  bool withNucleus, bool naturalFirst, float ratio = kUnvoicedCompression,
                                  const SegmentClasses* classes = nullptr);
// Changes segment frames of [a, b) one frame at a time (unvoiced segments first, round robin)
// until they add up to t, `sum` being their current total. A segment never drops below 0.
void DistributeRemainder(std::int32_t t, std::int32_t sum, SynNotePlan& plan, std::int32_t a, std::int32_t b,
                         const CPhoneticDictionary* dictionary);

}  // namespace synseq
