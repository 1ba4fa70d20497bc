// CPulseSpectrumBank: adds a stored noise-like excitation to the residual part of a voiced
// frame. On every frame it takes the next stored spectrum (walking back and forth through
// the 175), shapes it with a spectral envelope drawn through the frame's sinusoid magnitudes
// plus a fixed frequency tilt, scales it by the frame's unit cross-fade weight and writes it
// into the frame's two residual band arrays.
//
// The engine builds one bank per instance at start and deletes it at stop; the stored
// spectra are shared read-only by every bank of the process. FillPulseSpectrum allocates
// nothing in steady state (the envelope's storage grows only for a frame with more
// sinusoids than any before). Used on the instance's thread; no lock.
#pragma once

#include <cstdint>
#include <memory>

#include "timeline/pulse_envelope.h"
#include "timeline/pulse_spectrum_table.h"

class CSynTimeline;

// What the bank reads and writes of a spectral frame.
struct PulseFrameView {
  std::int32_t sinusoidCount = 0;
  const float* frequencies = nullptr;  // Hz, one per sinusoid
  const float* magnitudes = nullptr;   // dB, one per sinusoid
  std::int32_t binCount = 0;           // residual bins n, spanning 0 .. half rate
  float* band1 = nullptr;              // n values: real parts (written)
  float* band2 = nullptr;              // n values: imaginary parts (written)
};

class CPulseSpectrumBank {
 public:
  // `timeline` is not owned (may be null); `rate` in Hz (the half rate is rate / 2).
  // Throws std::bad_alloc.
  CPulseSpectrumBank(CSynTimeline* timeline, float rate);
  CPulseSpectrumBank();  // rate 44,100 Hz, no timeline
  ~CPulseSpectrumBank();
  CPulseSpectrumBank(const CPulseSpectrumBank&) = delete;
  CPulseSpectrumBank& operator=(const CPulseSpectrumBank&) = delete;

  // Writes the frame's residual bands (see the file comment). Nothing for a null frame or
  // one with fewer than 2 bins or without band arrays; an amount that is not positive
  // zeroes both bands; an amount above 1 counts as 1.
  void FillPulseSpectrum(PulseFrameView* frame, float amount);

  float rate() const { return rate_; }
  float halfRate() const { return halfRate_; }
  const PulseSpectrumTable& table() const { return *table_; }
  CSynTimeline* timeline() const { return timeline_; }

 private:
  void DrawEnvelope(const PulseFrameView& frame);

  CSynTimeline* timeline_;
  float rate_;
  float halfRate_;
  std::unique_ptr<PulseSpectrumTable> table_;
  PulseEnvelope envelope_;
};
