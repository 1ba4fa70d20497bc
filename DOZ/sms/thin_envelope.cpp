/*
 * Reads stored envelope bodies through ReadStoredBody using the thinning step fixed at
 * construction, where 0 becomes 1.
 */
#include "sms/thin_envelope.h"

CThinEnvelope::CThinEnvelope(std::uint32_t step) : CEnvelope(), thinStep_(step < 1 ? 1 : step) {}

CThinEnvelope::~CThinEnvelope() = default;

std::uint32_t CThinEnvelope::ReadBody(CChunkStream& stream) { return ReadStoredBody(stream, thinStep_); }
