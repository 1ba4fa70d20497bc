/*
 * Each call of FillPulseSpectrum takes the next stored spectrum from the table and redraws the
 * member envelope from the frame's sinusoids. It then sweeps the output bins in ascending order
 * with a cursor: the envelope level plus tilt plus the fixed offset is converted from dB to a
 * gain, and that gain scales the stored complex pair. The envelope is a member, so its storage is
 * reused from frame to frame.
 */
#include "timeline/pulse_spectrum_bank.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "timeline/pulse_spectrum_data.h"

namespace {

constexpr float kLevelOfSilence = -200.0f;  // dB; at or below it a bin is exactly 0
constexpr float kFirstPointDrop = 3.0f;     // dB below the first sinusoid at 0 Hz

}  // namespace

CPulseSpectrumBank::CPulseSpectrumBank(CSynTimeline* timeline, float rate)
    : timeline_(timeline), rate_(rate), halfRate_(rate * 0.5f), table_(std::make_unique<PulseSpectrumTable>()) {
  // A std::bad_alloc thrown while building the shared block propagates out of the constructor.
  table_->Fill();
}

CPulseSpectrumBank::CPulseSpectrumBank() : CPulseSpectrumBank(nullptr, kPulseSpectrumRate) {}

CPulseSpectrumBank::~CPulseSpectrumBank() = default;

void CPulseSpectrumBank::DrawEnvelope(const PulseFrameView& frame) {
  const bool hasSinusoids = frame.sinusoidCount > 0 && frame.frequencies && frame.magnitudes;
  const std::int32_t count = hasSinusoids ? frame.sinusoidCount : 0;
  // The +2 leaves room for the end points at 0 and 1.
  envelope_.Reserve(count + 2);
  envelope_.Reset(0.0f);
  // Without sinusoids there is nothing to shape the pulse with: the envelope is silent.
  envelope_.SetValue(0.0, hasSinusoids ? frame.magnitudes[0] - kFirstPointDrop : kLevelOfSilence);
  envelope_.SetValue(1.0, kLevelOfSilence);
  for (std::int32_t i = 0; i < count; ++i) {
    const float hz = frame.frequencies[i];
    // Sinusoids at 0 Hz or at or above the half rate are skipped. For example, at a rate of 44,100
    // Hz, 2,205 Hz lands at position 0.1. Equal frequencies overwrite each other, so the later
    // sinusoid wins.
    if (hz > 0.0f && hz < halfRate_) envelope_.SetValue(static_cast<double>(hz) / halfRate_, frame.magnitudes[i]);
  }
}

void CPulseSpectrumBank::FillPulseSpectrum(PulseFrameView* frame, float amount) {
  if (frame == nullptr || frame->binCount < 2 || !frame->band1 || !frame->band2) return;
  const std::int32_t n = frame->binCount;
  // The walk advances only when amount is positive, so silent frames leave the spectrum sequence
  // where it was.
  const PulseSpectrum* s = amount > 0.0f ? table_->NextSpectrum() : nullptr;
  if (s == nullptr || s->complexValues() == nullptr) {  // not positive (or NaN), or no spectra
    std::fill_n(frame->band1, n, 0.0f);
    std::fill_n(frame->band2, n, 0.0f);
    return;
  }
  const double gainScale = std::min(amount, 1.0f);
  DrawEnvelope(*frame);

  // Output bin k reads stored pair k x stride. For example, 2,049 stored bins and n = 683 give a
  // stride of 3.
  const std::int32_t stride = s->binCount() / n;
  const float* values = s->complexValues();
  const double last = n - 1;
  const double ln10Over20 = std::numbers::ln10 / 20.0;
  PulseEnvelope::Cursor envelope(envelope_);
  for (std::int32_t k = 0; k < n; ++k) {
    const float hz = static_cast<float>(k * static_cast<double>(halfRate_) / last);
    // k / last rises with k, which is the ascending order the cursor needs.
    const double level = envelope.ValueAt(k / last) + PulseSpectrumTilt(hz) + kPulseSpectrumLevelOffset;
    // This comparison is also true for a NaN level, which therefore gives a zero bin.
    if (!(level > kLevelOfSilence)) {
      frame->band1[k] = 0.0f;
      frame->band2[k] = 0.0f;
      continue;
    }
    // exp(level x ln 10 / 20) is 10^(level / 20). For example, 0 dB gives 1 and 20 dB gives 10,
    // each then scaled by the amount capped at 1.
    const double a = std::exp(level * ln10Over20) * gainScale;
    const std::size_t j = 2 * static_cast<std::size_t>(k) * static_cast<std::size_t>(stride);
    frame->band1[k] = static_cast<float>(a * values[j]);
    frame->band2[k] = static_cast<float>(a * values[j + 1]);
  }
}
