// PulseSpectrumTable: the bank's 175 stored spectra and the walk through them. Successive
// calls of NextSpectrum play the spectra 0, 1, ..., 174, 174, 173, ..., 0, 0, 1, ...
// The entries are locked views of the process-wide stored spectra (PulseSpectrumData);
// nothing is copied per table. Owned by its bank; no lock.
#pragma once

#include <cstdint>
#include <memory>

#include "timeline/pulse_spectrum.h"

class PulseSpectrumTable {
 public:
  PulseSpectrumTable() = default;
  ~PulseSpectrumTable() { Free(); }
  PulseSpectrumTable(const PulseSpectrumTable&) = delete;
  PulseSpectrumTable& operator=(const PulseSpectrumTable&) = delete;

  // Only when empty: 175 locked entries over the stored spectra. Throws std::bad_alloc.
  void Fill();
  // Drops the entries; count 0, direction +1, position 0.
  void Free();
  // The entry at the walk's position (null when empty), then moves the walk on.
  const PulseSpectrum* NextSpectrum();

  std::int32_t count() const { return count_; }
  std::int32_t direction() const { return direction_; }
  std::int32_t position() const { return position_; }
  const PulseSpectrum& entry(std::int32_t i) const { return entries_[static_cast<std::size_t>(i)]; }

 private:
  std::unique_ptr<PulseSpectrum[]> entries_;
  std::int32_t count_ = 0;
  std::int32_t direction_ = 1;
  std::int32_t position_ = 0;
};
