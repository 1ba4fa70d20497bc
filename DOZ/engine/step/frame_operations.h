// Small operations of the frame stages on whole frames: giving a frame the pitch group,
// and copying a frame's resonance model with its excitation slope and slope depth scaled.
//
// Units: pitch as the frame stores it (Hz, or cents with format flag 31); the excitation
// slope per Hz and its depth in dB (data group 22). Frame-step thread; no locks. The copy
// allocates in the target only where its groups lack storage (CSMSFrame::CopyTo).
#pragma once

#include <cstdint>

class CSMSFrame;

namespace synstep {

// Sets the frame's pitch group (bit 9). With `clearPitch` the pitch becomes 0.0, the value
// a frame's pitch has when it is made, reset or released; otherwise it keeps its value.
void SetPitchGroup(CSMSFrame& frame, bool clearPitch);

// Copies the resonance groups (21-23) that `from` holds into `to` (CSMSFrame::CopyTo,
// without the time); when the excitation (group 22) came along, `to`'s excitation slope is
// multiplied by `slopeFactor` and its slope depth by `depthFactor`. `from` changes only as
// CopyTo changes a source (a group-23 flag without an envelope is dropped).
// Returns the status of the copy (0, or 1 when the target's allocation failed, in which
// case nothing is scaled).
std::uint32_t CopyResonanceGroupsScaled(CSMSFrame& from, CSMSFrame& to, float slopeFactor, float depthFactor);

}  // namespace synstep
