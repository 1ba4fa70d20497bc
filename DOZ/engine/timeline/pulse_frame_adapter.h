// Connects a spectral frame to the pulse spectrum bank: the view borrows the frame's
// sinusoid frequencies (Hz) and magnitudes (dB) and its two band arrays (groups 4 and 5),
// which the bank writes. Allocates nothing; the frame must outlive the view.
#pragma once

#include "sms/sms_frame.h"
#include "timeline/pulse_spectrum_bank.h"

// The frame as the bank sees it: sinusoids only when the frame carries frequencies and
// magnitudes, bins only when it carries both band arrays (else counts 0, arrays null).
PulseFrameView MakePulseFrameView(CSMSFrame& frame);

// FillPulseSpectrum on the frame's band arrays (see CPulseSpectrumBank::FillPulseSpectrum).
void FillPulseSpectrum(CPulseSpectrumBank& bank, CSMSFrame& frame, float amount);
