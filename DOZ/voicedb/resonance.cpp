/*
 * Holds one resonance's values in memory; Set derives the clamped bandwidth and the linear
 * amplitude, and CopyTo rebuilds the target through Set.
 */
#include "voicedb/resonance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

CResonance::CResonance() : CChunk(MakeChunkId("RESO")) {}

CResonance::~CResonance() = default;

std::uint32_t CResonance::WriteBody(CChunkStream&) { return kChunkOk; }

std::uint32_t CResonance::ReadBody(CChunkStream&) { return kChunkOk; }

void CResonance::Set(double f, double g, double bw) {
  frequency = f;
  gain = g;
  bandwidth = std::clamp(bw, 20.0, 1500.0);
  if (g <= -FLT_MAX) {
    amplitude = 0.0;
  } else {
    // Multiplying by ln 10 / 20 makes the exp equal to 10^(gain / 20); a gain of 6 dB gives about
    // 1.995 x 32768, near 65380.
    amplitude = static_cast<float>(std::exp(static_cast<float>(g) * 0.1151292546497f) * 32768.0f);
  }
}

void CResonance::CopyTo(CResonance* target) const {
  if (target != nullptr) target->Set(frequency, gain, bandwidth);
}
