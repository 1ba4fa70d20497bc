// Small numerical routines of the frame stages: pitch in cents and frequency in Hz, a
// frame's pitch in Hz, wrapping, differencing and interpolating phases, and the clamp of a
// morph amount.
//
// Units: pitch in cents relative to the reference (440 Hz unless given), -FLT_MAX = no
// pitch (frequency 0); phases in radians, computed in f64, wrapped into 0 .. 2 pi.
// Pure functions; any thread.
#pragma once

#include <cstdint>

#include "vqm/vqm_math.h"

class CSMSFrame;

namespace synstep {

// The phase routines and constants are the engine's one copy, shared with the growl
// processor and the voiced frame.
using vqm::AdvanceHarmonicPhases;
using vqm::ClampMorphAmount;
using vqm::InterpolatePhase;
using vqm::kPi;
using vqm::kTwoPi;
using vqm::PhaseDifference;
using vqm::RetractHarmonicPhases;
using vqm::WrapPhaseTwoPi;

// -FLT_MAX gives 0; else reference x 2^(cents / 1200), in f64.
float CentsToHz(float cents, float reference = 440.0f);
// Not above 0 gives -FLT_MAX; else ln(hz / reference) x 1200 / 0.6931471805599, in f64.
float HzToCents(float hz, float reference = 440.0f);
// The frame's pitch in Hz: stored in Hz, or (format flag 31) in cents (-FLT_MAX gives 0).
float GetPitchHz(const CSMSFrame& frame);
// The frame's pitch in cents: stored in cents, or from Hz (not above 0: -FLT_MAX).
float GetFramePitchCents(const CSMSFrame& frame);

}  // namespace synstep
