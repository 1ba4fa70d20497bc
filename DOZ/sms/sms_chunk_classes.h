// Registers the chunk classes of the spectral model library with the chunk class
// registry (voicedb/chunk_registry.h): "ENV " (a typeless CEnvelope). Called once by the
// engine at start-up; calling it again is harmless.
#pragma once

void RegisterEnvelopeChunkClasses();
