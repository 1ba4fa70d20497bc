/*
 * Binds the chunk id "ENV " to a factory that makes an empty CEnvelope, registered through one
 * static entry.
 */
#include "sms/sms_chunk_classes.h"

#include <new>

#include "sms/envelope.h"
#include "voicedb/chunk_registry.h"

namespace {

CChunk* MakeEnvelope(std::uint32_t) { return new (std::nothrow) CEnvelope(); }

}  // namespace

void RegisterEnvelopeChunkClasses() {
  static ChunkClassEntry envelopeEntry;
  RegisterChunkClass(&envelopeEntry, MakeChunkId("ENV "), MakeEnvelope);
}
