// Test helpers for spectral frames: a frame with a distinct pattern in every data group,
// and chunk bytes of frames written to or read from memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sms/sms_frame.h"

namespace smstest {

// Every data group present, each with values no other group shares.
std::unique_ptr<CSMSFrame> MakeRichFrame(float seed = 1.0f);
// A frame with sinusoids, pitch, gains, resonances and excitation only.
std::unique_ptr<CSMSFrame> MakeSinusoidFrame(std::int32_t count, float pitchHz, float seed);

// The whole chunk (header and body) as written through a stream with `containerTag`.
std::string ChunkBytes(CChunk& chunk, const char* containerTag = "SMS2", std::uint64_t mask = kFrameFullMask);
// Reads a chunk from bytes; returns the status of Read.
std::uint32_t ReadChunk(CChunk& chunk, const std::string& bytes, const char* containerTag = "SMS2");

}  // namespace smstest
