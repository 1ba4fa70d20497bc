/*
 * Manages the storage of one pulse spectrum: owned polar arrays, an owned complex array, or a
 * locked pointer into shared data. complex_ either aliases ownedComplex_ or points at the shared
 * values. After AttachShared, locked_ is set, and no method here clears it. Resize, ToComplex and
 * SetRepresentation then refuse to change anything.
 */
#include "timeline/pulse_spectrum.h"

#include <cmath>
#include <limits>

float PulseSpectrumTilt(float hz) {
  if (hz < 1000.0f) return -30.0f;
  // The segments meet continuously: 1,000 Hz gives -30 dB, 1,500 Hz gives -15 dB, and 2,000 Hz
  // gives 0 dB.
  if (hz < 2000.0f) return (hz - 1000.0f) * 30.0f / 1000.0f - 30.0f;
  if (hz < 10000.0f) return 0.0f;
  return -(hz - 10000.0f) * 6.0f / 12050.0f;
}

void PulseSpectrum::AllocatePolar() {
  // The trailing () value-initialises the arrays to zero. Any previous arrays are released by
  // reset.
  magnitudes_.reset(new float[static_cast<std::size_t>(binCount_)]());
  phases_.reset(new float[static_cast<std::size_t>(binCount_)]());
  ownsArrays_ = 1;
}

void PulseSpectrum::AllocateComplex() {
  ownedComplex_.reset(new float[2 * static_cast<std::size_t>(binCount_)]());
  complex_ = ownedComplex_.get();
  ownsArrays_ = 1;
}

bool PulseSpectrum::Resize(std::int32_t bins) {
  if (locked_) return false;
  magnitudes_.reset();
  phases_.reset();
  ownedComplex_.reset();
  // complex_ is cleared because it may alias ownedComplex_, which was freed just above.
  complex_ = nullptr;
  ownsArrays_ = 0;
  // A negative count becomes 0 bins with no arrays allocated.
  binCount_ = bins > 0 ? bins : 0;
  if (binCount_ == 0) return true;
  if (holdsPolar_) AllocatePolar();
  if (holdsComplex_) AllocateComplex();
  return true;
}

void PulseSpectrum::AttachShared(const float* complexValues, std::int32_t bins, float halfRate) {
  magnitudes_.reset();
  phases_.reset();
  ownedComplex_.reset();
  complex_ = complexValues;
  // A null source gives 0 bins, so no loop reads through the null pointer.
  binCount_ = complexValues ? bins : 0;
  halfRate_ = halfRate;
  holdsComplex_ = 1;
  holdsPolar_ = 0;
  ownsArrays_ = 0;
  locked_ = 1;
}

bool PulseSpectrum::ToPolar() {
  // This writes only the owned polar arrays, so it also works on a locked spectrum. It leaves the
  // holds flags unchanged; SetRepresentation sets them.
  if (!holdsComplex_ || complex_ == nullptr) return false;
  if (!magnitudes_ || !phases_) AllocatePolar();
  for (std::int32_t k = 0; k < binCount_; ++k) {
    const float re = complex_[2 * k];
    const float im = complex_[2 * k + 1];
    // For example, (0, 1) gives magnitude 1 and phase pi/2; atan2 returns phases in [-pi, pi].
    magnitudes_[k] = std::sqrt(re * re + im * im);
    phases_[k] = std::atan2(im, re);
  }
  return true;
}

bool PulseSpectrum::ToComplex() {
  if (locked_ || !holdsPolar_ || !magnitudes_ || !phases_) return false;
  // AllocateComplex also points complex_ at the new array.
  if (!ownedComplex_) AllocateComplex();
  for (std::int32_t k = 0; k < binCount_; ++k) {
    ownedComplex_[2 * k] = std::cos(phases_[k]) * magnitudes_[k];
    ownedComplex_[2 * k + 1] = std::sin(phases_[k]) * magnitudes_[k];
  }
  return true;
}

bool PulseSpectrum::SetRepresentation(bool complex, bool polar) {
  if (locked_ || !(complex || polar)) return false;
  // Fill each new form from the form held before (zeros when there was none).
  if (polar && !holdsPolar_) {
    if (!(holdsComplex_ && ToPolar())) AllocatePolar();
  }
  if (complex && !holdsComplex_) {
    if (!ToComplex()) AllocateComplex();
  }
  // Old forms are dropped only after the new ones have been filled, so each conversion above still
  // has its source.
  if (!polar) {
    magnitudes_.reset();
    phases_.reset();
  }
  if (!complex) {
    ownedComplex_.reset();
    complex_ = nullptr;
  }
  holdsComplex_ = complex ? 1 : 0;
  holdsPolar_ = polar ? 1 : 0;
  return true;
}

std::uint32_t PulseSpectrum::FrequencyToBin(float hz) const {
  if (binCount_ < 1 || !(halfRate_ > 0.0f)) return 0;
  // For example, with 2,049 bins and a half rate of 22,050 Hz, 11,025 Hz maps to bin 1,024.
  // Frequencies above the half rate give bins past the last one, and NaN gives 0 through the check
  // below.
  const double bin = std::round(static_cast<double>(binCount_ - 1) / halfRate_ * hz);
  if (!(bin > 0.0)) return 0;
  if (bin >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(bin);
}
