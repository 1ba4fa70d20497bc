/*
 * Implements the whole-frame helpers of the step stages: marking a frame as pitched, optionally
 * with its pitch zeroed, and copying the resonance groups with the excitation slope and slope
 * depth rescaled when the excitation came along.
 */
#include "step/frame_operations.h"

#include "sms/sms_frame.h"

namespace synstep {

void SetPitchGroup(CSMSFrame& frame, bool clearPitch) {
  frame.flags |= FrameGroup(frame_group::kPitch);
  if (clearPitch) frame.pitch = 0.0f;
}

std::uint32_t CopyResonanceGroupsScaled(CSMSFrame& from, CSMSFrame& to, float slopeFactor, float depthFactor) {
  const std::uint32_t status = from.CopyTo(&to, kResonanceDataMask, 0);
  if (status != 0) return status;
  if (from.HasGroup(frame_group::kExcitation)) {
    to.excitationSlope *= slopeFactor;
    to.excitationSlopeDepth *= depthFactor;
  }
  return 0;
}

}  // namespace synstep
