// CThinEnvelope: an envelope that thins its data while it reads a stored "ENV " body:
// from S stored points or samples it keeps every N-th (j = 0, N, 2N, ...) and always the
// last one. Everything else, writing included, is CEnvelope behaviour.
#pragma once

#include <cstdint>

#include "sms/envelope.h"

class CThinEnvelope : public CEnvelope {
 public:
  // Unconfigured; `step` (N) is the distance between kept stored elements (at least 1).
  explicit CThinEnvelope(std::uint32_t step = 1);
  ~CThinEnvelope() override;
  std::uint32_t ReadBody(CChunkStream& stream) override;  // 0, 4 without a file
  std::uint32_t GetThinStep() const { return thinStep_; }

 private:
  std::uint32_t thinStep_;
};
