// PulseSpectrum: one stored half spectrum of the pulse excitation, held in complex form
// ((re, im) pairs), in polar form (magnitude and phase arrays), or both; and the fixed
// frequency tilt applied to it.
//
// A spectrum either owns its arrays or is a locked read-only view of the process-wide
// stored spectra (AttachShared); a locked spectrum never changes or frees its arrays.
// Owned by its table; no lock.
#pragma once

#include <cstdint>
#include <memory>

// Format of a pulse spectrum: count, upper frequency of the bins and representation.
struct PulseSpectrumFormat {
  std::int32_t count = 0;
  float halfRate = 22050.0f;
  std::uint8_t holdsComplex = 0;
  std::uint8_t holdsPolar = 1;
};

// The fixed tilt in dB at `hz`: -30 below 1 kHz, rising linearly to 0 at 2 kHz, 0 up to
// 10 kHz, then falling by 6 dB per 12,050 Hz (-6 dB at 22,050 Hz).
float PulseSpectrumTilt(float hz);

class PulseSpectrum {
 public:
  PulseSpectrum() = default;
  PulseSpectrum(const PulseSpectrum&) = delete;
  PulseSpectrum& operator=(const PulseSpectrum&) = delete;

  // Drops the owned arrays and allocates zeroed arrays of `bins` bins for the forms held.
  // Returns false (nothing changes) for a locked spectrum. Throws std::bad_alloc.
  bool Resize(std::int32_t bins);
  // Makes this a locked complex view of `bins` (re, im) pairs owned elsewhere.
  void AttachShared(const float* complexValues, std::int32_t bins, float halfRate);
  // Fills the polar arrays from the complex values (allocating them when missing).
  // False when no complex values are held.
  bool ToPolar();
  // Fills the complex values from the polar arrays (allocating them when missing). False
  // when no polar arrays are held or the spectrum is locked.
  bool ToComplex();
  // Keeps exactly the requested forms, filling a new form from the one held before. False
  // (nothing changes) for a locked spectrum or when neither form is requested.
  bool SetRepresentation(bool complex, bool polar);
  // round((bins - 1) / half rate x hz), halves away from zero; negative results give 0.
  std::uint32_t FrequencyToBin(float hz) const;

  std::int32_t binCount() const { return binCount_; }
  float halfRate() const { return halfRate_; }
  bool holdsComplex() const { return holdsComplex_ != 0; }
  bool holdsPolar() const { return holdsPolar_ != 0; }
  bool ownsArrays() const { return ownsArrays_ != 0; }
  bool locked() const { return locked_ != 0; }
  const float* complexValues() const { return complex_; }
  const float* magnitudes() const { return magnitudes_.get(); }
  const float* phases() const { return phases_.get(); }
  // Writable arrays of an unlocked spectrum (null when not held).
  float* mutableComplexValues() { return locked_ ? nullptr : ownedComplex_.get(); }
  float* mutableMagnitudes() { return magnitudes_.get(); }
  float* mutablePhases() { return phases_.get(); }

 private:
  void AllocatePolar();
  void AllocateComplex();

  float halfRate_ = 22050.0f;
  std::int32_t binCount_ = 0;
  std::unique_ptr<float[]> magnitudes_;
  std::unique_ptr<float[]> phases_;
  std::unique_ptr<float[]> ownedComplex_;
  const float* complex_ = nullptr;  // ownedComplex_ or a shared view
  std::uint8_t holdsComplex_ = 0;
  std::uint8_t holdsPolar_ = 1;
  std::uint8_t ownsArrays_ = 0;
  std::uint8_t locked_ = 0;
};
