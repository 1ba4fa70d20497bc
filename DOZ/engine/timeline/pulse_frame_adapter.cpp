/*
 * Builds a borrowed view of a spectral frame and hands it to the pulse bank. Each array pair is
 * exposed only when its flag groups are set and both pointers are non-null. Each count is clamped
 * to the smaller capacity of the pair, so the bank never indexes past either array.
 */
#include "timeline/pulse_frame_adapter.h"

#include <algorithm>

PulseFrameView MakePulseFrameView(CSMSFrame& frame) {
  PulseFrameView view;
  const std::uint64_t sinusoids = FrameGroup(frame_group::kFrequencies) | FrameGroup(frame_group::kMagnitudes);
  if ((frame.flags & sinusoids) == sinusoids && frame.frequencies.data() && frame.magnitudes.data()) {
    // For example, a sinusoid count of 60 with capacities 50 and 64 gives 50, and a negative count
    // gives 0.
    const std::int64_t held = std::min(frame.frequencies.capacity(), frame.magnitudes.capacity());
    view.sinusoidCount = static_cast<std::int32_t>(std::clamp<std::int64_t>(frame.sinusoidCount, 0, held));
    view.frequencies = frame.frequencies.data();
    view.magnitudes = frame.magnitudes.data();
  }
  if ((frame.flags & kFrameBandGroups) == kFrameBandGroups && frame.bandLevels.data() && frame.bandPhases.data()) {
    const std::int64_t held = std::min(frame.bandLevels.capacity(), frame.bandPhases.capacity());
    view.binCount = static_cast<std::int32_t>(std::clamp<std::int64_t>(frame.bandCount, 0, held));
    view.band1 = frame.bandLevels.data();
    view.band2 = frame.bandPhases.data();
  }
  return view;
}

// The view is rebuilt on every call, so it never outlives this call.
void FillPulseSpectrum(CPulseSpectrumBank& bank, CSMSFrame& frame, float amount) {
  PulseFrameView view = MakePulseFrameView(frame);
  bank.FillPulseSpectrum(&view, amount);
}
