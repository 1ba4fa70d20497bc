// Chunk bytes shared by several voice database tests, made with the classes under test
// (the golden tests check those classes against an independent writer).
#pragma once

#include <string>

namespace voicedbtest {

// A whole "PHDC" chunk (data mode) with models, envelopes, a codebook, a unit group with a
// class envelope and resonance templates.
std::string DictionaryChunkBytes();
// A whole "ENV " chunk holding a quantised point list.
std::string EnvelopeChunkBytes();

}  // namespace voicedbtest
