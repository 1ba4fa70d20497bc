// Registers the chunk classes of the voice model with the chunk class registry
// (voicedb/chunk_registry.h), in this order: "VQM ", "VQMu", "VQMp", "TDB ", "TMF ",
// "TMM ", "ART ", "ARTu", "ARTp", "ARTx" (an articulation part made with the id "ARTp";
// reading the header gives it "ARTx"), "NAT ", "NATu", "NATp", "NRL ", "NRLu", "NRLp",
// "NTN ", "NTNu", "NTNp", "DBV ", "STA ", "STAu", "STAp", "VIB ", "VIBu", "VIBp", "VIs ".
// The engine calls it once at start-up together with the other libraries' registration
// functions; calling it again is harmless.
#pragma once

void RegisterVoiceModelChunkClasses();

// Registers every chunk class the engine reads from a voice library: the voice database's
// own classes, the envelopes, the spectral classes and the voice model.
void RegisterAllVoiceLibraryChunkClasses();
