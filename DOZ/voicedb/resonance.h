// CResonance "RESO": one spectral resonance of a frame: centre frequency (Hz), gain (dB),
// linear amplitude and bandwidth (Hz). Its stored body is empty; the values live only in
// memory and are set by the spectral frame code through Set.
#pragma once

#include "voicedb/chunk.h"

class CResonance : public CChunk {
 public:
  CResonance();
  ~CResonance() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;  // nothing; 0
  std::uint32_t ReadBody(CChunkStream& stream) override;   // nothing; 0

  // Stores frequency and gain, the bandwidth clamped to 20..1500 Hz, and the linear
  // amplitude 32768 x 10^(gain / 20) (computed in f32; 0 when gain <= -FLT_MAX).
  void Set(double frequency, double gain, double bandwidth);
  void CopyTo(CResonance* target) const;

  double frequency = 0.0;
  double gain = 0.0;
  double amplitude = 0.0;
  double bandwidth = 0.0;
};
