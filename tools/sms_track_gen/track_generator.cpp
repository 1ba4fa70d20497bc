/*
 * Builds an in-memory collection holding one track set and one generic track, whose regions each
 * hold a run of synthetic frames, and saves it to a file. MakeFrame fills each frame with a
 * harmonic series whose magnitudes follow the three-formant model in SyntheticFormantLevel. It
 * also fills the resonances, excitation and analysis values. The frame index runs on across
 * regions, so pitch, voiced value and phases keep changing from one region to the next.
 */
#include "track_generator.h"

#include <cmath>

#include "sms/sms_collection.h"
#include "sms/sms_generic.h"
#include "sms/sms_region.h"

namespace {

namespace g = frame_group;

struct Formant {
  double frequency, gain, bandwidth;
};
constexpr Formant kFormants[3] = {{700.0, -12.0, 90.0}, {1220.0, -18.0, 110.0}, {2600.0, -30.0, 160.0}};
constexpr double kHop = 256.0 / 44100.0;

CSMSFrame* MakeFrame(double time, float pitchHz, std::int32_t index) {
  CSMSFrame* frame = new CSMSFrame();
  // Harmonics stop below 8 kHz; at 220 Hz that gives 36 of them, the highest at 7920 Hz.
  const std::int32_t harmonics = static_cast<std::int32_t>(8000.0 / pitchHz);
  SMSFrameRequest request;
  request.mask = kFrameSinusoidGroups | FrameGroup(g::kPitch) | FrameGroup(g::kSinusoidGain) |
                 FrameGroup(g::kAnalysisBlock) | FrameGroup(g::kResonances) | FrameGroup(g::kExcitation) |
                 FrameGroup(g::kVoicedValue);
  request.sinusoidCount = harmonics;
  request.resonanceCount = 3;
  request.excitationResonanceCount = 1;
  frame->Allocate(request, 1);
  frame->time = time;
  frame->pitch = pitchHz;
  frame->sinusoidGain = 0.0f;
  // Rises by 0.01 for each frame across the whole track.
  frame->voicedValue = 0.5f + 0.01f * index;
  for (std::int32_t h = 0; h < harmonics; ++h) {
    const double f = (h + 1) * static_cast<double>(pitchHz);
    frame->frequencies[h] = static_cast<float>(f);
    frame->magnitudes[h] = static_cast<float>(SyntheticFormantLevel(f));
    // Phases are reduced to 0..2π.
    frame->phases[h] = static_cast<float>(std::fmod(0.37 * (h + 1) + 0.11 * index, 6.283185307179586));
  }
  for (int k = 0; k < 3; ++k) frame->resonances[k]->Set(kFormants[k].frequency, kFormants[k].gain, kFormants[k].bandwidth);
  frame->excitationGain = -6.0f;
  frame->excitationSlopeDepth = 12.0f;
  frame->excitationSlope = -0.0002f;
  frame->excitationResonances[0]->Set(150.0, -20.0, 200.0);
  frame->analysisBlock[0] = 0x1fff;  // fields 0-12
  // Sets analysis values 1..110; value 0 holds the field mask set above.
  for (std::int32_t w = 1; w < 111; ++w) frame->SetAnalysisValue(w, static_cast<float>(std::sin(0.05 * w + 0.2 * index)));
  return frame;
}

}  // namespace

double SyntheticFormantLevel(double frequency) {
  double sum = 0.0;
  for (const Formant& f : kFormants) {
    // x is ±1 half a bandwidth from the centre, where that formant's linear gain falls to half.
    const double x = 2.0 * (frequency - f.frequency) / f.bandwidth;
    sum += std::pow(10.0, f.gain / 20.0) / (1.0 + x * x);
  }
  // Levels are floored at -99 dB. At 700 Hz, for example, the first formant gives 0.251 and the
  // other two about 0.0014, for about -12 dB.
  return std::max(20.0 * std::log10(sum), -99.0);
}

std::unique_ptr<CSMSCollection> BuildSyntheticCollection(const TrackGenOptions& options) {
  auto collection = std::make_unique<CSMSCollection>();
  CSMSGeneric* set = collection->NewTrack(-1);
  set->kind = 1;
  CSMSGenericTrack* track = set->NewTrack(-1);
  track->hop = kHop;
  std::int32_t index = 0;
  for (std::int32_t r = 0; r < options.regions; ++r) {
    CSMSRegion* region = new CSMSRegion();
    region->SetPeriod(kHop);
    if (options.frameListsInRegions) region->presence |= 0x80;
    for (std::int32_t i = 0; i < options.framesPerRegion; ++i, ++index) {
      // Rises 3 cents per frame; frame 24 at a 220 Hz base gives 220 × 2^(72/1200), about 229.3
      // Hz.
      const float pitch = static_cast<float>(options.basePitch * std::pow(2.0, index * 3.0 / 1200.0));
      // Frame times restart at 0 in each region.
      region->AddFrame(MakeFrame(i * kHop, pitch, index));
    }
    // Each region lasts one hop past its last frame.
    region->SetEndTime(options.framesPerRegion * kHop);
    track->AddRegion(region, -1);
  }
  return collection;
}

std::uint32_t WriteSyntheticTrackFile(const std::string& path, const TrackGenOptions& options) {
  std::unique_ptr<CSMSCollection> collection = BuildSyntheticCollection(options);
  return collection->SaveFile(path.c_str(), 0, nullptr, 1, nullptr, 1, kFrameFullMask);
}
