// Data-group bits, named masks, level conventions and the allocation request of the
// spectral frame (CSMSFrame, sms/sms_frame.h).
//
// Every kind of frame data is a data group with its own bit in the frame's u64 flags; a
// group holds data only while its bit is set. Bits 28-31 are format flags, never
// allocated or released. Levels are dB relative to an amplitude of 32768.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

constexpr std::uint64_t FrameGroup(int bit) { return std::uint64_t{1} << bit; }

// Data groups by bit.
namespace frame_group {
inline constexpr int kMagnitudes = 0;
inline constexpr int kFrequencies = 1;
inline constexpr int kPhases = 2;
inline constexpr int kBandLevels = 4;
inline constexpr int kBandPhases = 5;
inline constexpr int kSamples = 6;
inline constexpr int kMagnitudeEnvelope = 7;
inline constexpr int kBandEnvelope = 8;
inline constexpr int kPitch = 9;
inline constexpr int kSinusoidGain = 10;
inline constexpr int kBandGain = 11;
inline constexpr int kSampleGain = 12;
inline constexpr int kAnalysisBlock = 13;
inline constexpr int kGroup14Block = 14;
inline constexpr int kCodes = 16;
inline constexpr int kWarpEnvelope = 17;
inline constexpr int kGroup18Byte = 18;
inline constexpr int kGroup19Value = 19;
inline constexpr int kVoicedValue = 20;
inline constexpr int kResonances = 21;
inline constexpr int kExcitation = 22;
inline constexpr int kExcitationEnvelope = 23;
inline constexpr int kGroup27Blocks = 27;
inline constexpr int kGroup32 = 32;
inline constexpr int kGroup33 = 33;
inline constexpr int kGroup34 = 34;
inline constexpr int kFeatureBlock = 35;
inline constexpr int kGroup37Envelope = 37;
}  // namespace frame_group

// Format flags.
inline constexpr std::uint64_t kFrameFlagBandData = FrameGroup(28);      // kept with the band groups
inline constexpr std::uint64_t kFrameFlagBandBytes = FrameGroup(29);     // band arrays stored as bytes
inline constexpr std::uint64_t kFrameFlagSinusoidBytes = FrameGroup(30); // sinusoid arrays stored as bytes
inline constexpr std::uint64_t kFrameFlagPitchInCents = FrameGroup(31);  // pitch is in cents
inline constexpr std::uint64_t kFrameFormatFlags = 0xF0000000ULL;

// Named masks.
inline constexpr std::uint64_t kFrameFullMask = 0x6f0fffffffULL;
inline constexpr std::uint64_t kFrameSinusoidGroups = 0x7;   // groups 0-2
inline constexpr std::uint64_t kFrameBandGroups = 0x30;      // groups 4-5
inline constexpr std::uint64_t kResonanceGroupMask = 0x200000;
inline constexpr std::uint64_t kExcitationGroupMask = 0x400000;
inline constexpr std::uint64_t kExcitationEnvelopeMask = 0x800000;
inline constexpr std::uint64_t kResonanceDataMask = 0xe00000;
inline constexpr std::uint64_t kFrameAllButCodes = 0x6f0ffeffffULL;

// Level conventions.
inline constexpr float kNoMagnitude = 10000.0f;  // a sinusoid or band value that is absent
inline constexpr float kNoLevel = -FLT_MAX;      // no level in dB, no pitch in cents
// A frequency or pitch in Hz as cents relative to 440 Hz (kNoLevel for none), and back.
inline float FrequencyToCents(float hz) {
  return hz > 0.0f ? static_cast<float>(1200.0 * std::log(hz / 440.0) / 0.6931471805599) : kNoLevel;
}
inline float CentsToFrequency(float cents) {
  return cents == kNoLevel ? 0.0f : static_cast<float>(440.0 * std::pow(2.0, cents / 1200.0));
}

inline constexpr std::int32_t kMaxFrameResonances = 25;
inline constexpr std::int32_t kMaxExcitationResonances = 1;

// Record sizes of the block-shaped groups.
inline constexpr std::int32_t kAnalysisBlockWords = 138;  // 552 bytes; word 0 is a field mask
inline constexpr std::int32_t kFeatureBlockValues = 13;
inline constexpr std::int32_t kGroup27MainBytes = 372;
inline constexpr std::int32_t kGroup27SideBytes = 76;
inline constexpr std::int32_t kGroup14Bytes = 36;
inline constexpr std::int32_t kGroup14StoredBytes = 35;
inline constexpr std::int32_t kGroup33BlockBytes = 96;

// What CSMSFrame::Allocate is asked for: the groups wanted and their sizes.
struct SMSFrameRequest {
  std::uint64_t mask = 0;
  std::int32_t sinusoidCount = 0;
  std::int32_t bandCount = 0;
  std::int32_t sampleCount = 0;
  std::int32_t codeCount = 0;
  std::int32_t group32Count = 0;
  std::int32_t group33Count = 0;
  std::int32_t group34Count = 0;
  std::int32_t resonanceCount = 0;
  std::int32_t excitationResonanceCount = 0;
};
