/*
 * Fills the table with locked views over the shared block and walks through them back and forth.
 * Each end entry is returned twice in a row when the walk turns.
 */
#include "timeline/pulse_spectrum_table.h"

#include <utility>

#include "timeline/pulse_spectrum_data.h"

void PulseSpectrumTable::Fill() {
  // The shared block is built first, and entries_ is set only after every entry is attached. A
  // throw therefore leaves the table empty, and a later Fill retries.
  if (count_ > 0) return;
  PulseSpectrumData();  // builds the shared block on first use
  auto entries = std::make_unique<PulseSpectrum[]>(kPulseSpectrumCount);
  for (std::int32_t i = 0; i < kPulseSpectrumCount; ++i) {
    entries[i].AttachShared(PulseSpectrumValues(i), kPulseSpectrumBins, kPulseSpectrumRate * 0.5f);
  }
  entries_ = std::move(entries);
  count_ = kPulseSpectrumCount;
}

void PulseSpectrumTable::Free() {
  entries_.reset();
  count_ = 0;
  direction_ = 1;
  position_ = 0;
}

const PulseSpectrum* PulseSpectrumTable::NextSpectrum() {
  if (count_ <= 0) return nullptr;
  // An out-of-range position restarts the walk at 0.
  if (position_ < 0 || position_ >= count_) position_ = 0;
  const PulseSpectrum* s = &entries_[static_cast<std::size_t>(position_)];
  position_ += direction_;
  // For example, position 174 moving +1 returns entry 174, then clamps back to 174 with direction
  // -1, so the next call returns 174 again.
  if (position_ >= count_) {
    position_ = count_ - 1;
    direction_ = -1;
  } else if (position_ < 0) {
    position_ = 0;
    direction_ = 1;
  }
  return s;
}
