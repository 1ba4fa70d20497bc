/*
 * Maps six chunk ids to factory functions that build the matching SMS objects with non-throwing
 * new, so a failed allocation yields null instead of throwing; "FRM2" and "FRM " share the frame
 * factory.
 */
#include <new>

#include "sms/sms_collection.h"
#include "sms/sms_frame.h"
#include "sms/sms_generic.h"
#include "sms/sms_region.h"
#include "voicedb/chunk_registry.h"

namespace {

CChunk* MakeCollection(std::uint32_t) { return new (std::nothrow) CSMSCollection(); }
// "FRM " chunks are made as frames too; reading the header gives them the stored id.
CChunk* MakeFrame(std::uint32_t) { return new (std::nothrow) CSMSFrame(); }
CChunk* MakeGeneric(std::uint32_t) { return new (std::nothrow) CSMSGeneric(); }
CChunk* MakeTrack(std::uint32_t) { return new (std::nothrow) CSMSGenericTrack(); }
// The region's chunk part.
CChunk* MakeRegion(std::uint32_t) {
  CSMSRegion* region = new (std::nothrow) CSMSRegion();
  return region == nullptr ? nullptr : static_cast<CChunk*>(region);
}

}  // namespace

void RegisterSMSChunkClasses() {
  // The entries are static because their addresses are handed to the registry and must stay valid
  // after this function returns.
  static ChunkClassEntry collection, frame, legacyFrame, generic, track, region;
  RegisterChunkClass(&collection, MakeChunkId("SMS2"), MakeCollection);
  RegisterChunkClass(&frame, MakeChunkId("FRM2"), MakeFrame);
  RegisterChunkClass(&legacyFrame, MakeChunkId("FRM "), MakeFrame);
  RegisterChunkClass(&generic, MakeChunkId("GEN "), MakeGeneric);
  RegisterChunkClass(&track, MakeChunkId("GTRK"), MakeTrack);
  RegisterChunkClass(&region, MakeChunkId("RGN "), MakeRegion);
}
