// Connects a spectral frame to the frame renderer: the view borrows the frame's two band
// arrays (groups 4 and 5: real and imaginary parts of the synthesis spectrum); a frame
// without both renders as silence. Allocates nothing; the frame must outlive the view.
#pragma once

#include "render/frame_renderer.h"
#include "sms/sms_frame.h"

namespace synstep {

inline FrameSpectrum MakeFrameSpectrum(const CSMSFrame& frame) {
  FrameSpectrum spectrum;
  if (frame.HasGroup(frame_group::kBandLevels) && frame.HasGroup(frame_group::kBandPhases)) {
    spectrum.re = frame.bandLevels.data();
    spectrum.im = frame.bandPhases.data();
    spectrum.binCount = frame.bandCount;
  }
  return spectrum;
}

}  // namespace synstep
