// The chunk class registry: maps a four-character chunk id to a factory that makes an
// empty object of the right class, for readers that meet children whose class they do
// not know in advance (CChunkArray::Read).
//
// Registration is explicit: each library of the engine offers one function that registers
// its classes (RegisterVoiceDbChunkClasses here, RegisterEnvelopeChunkClasses in sms/),
// and the engine calls them once at start-up, before any voice library is read. Nothing
// relies on static initialisers, which a static archive may drop. Registering an entry
// twice is harmless. Registration takes a lock; lookups are lock-free and may run
// concurrently with a registration.
#pragma once

#include <atomic>
#include <cstdint>

class CChunk;
class CChunkStream;

// Makes a new chunk for the id, or returns null when memory runs out.
using ChunkFactory = CChunk* (*)(std::uint32_t id);

struct ChunkClassEntry {
  ChunkFactory factory = nullptr;
  std::uint32_t id = 0;
  std::atomic<ChunkClassEntry*> next{nullptr};
  bool registered = false;  // guarded by the registration lock
};

// Fills the (static) entry and appends it to the list; an entry already in the list is
// left as it is.
void RegisterChunkClass(ChunkClassEntry* entry, std::uint32_t id, ChunkFactory factory);
// The first entry with that id, or null.
const ChunkClassEntry* FindChunkClass(std::uint32_t id);
// The object for the next chunk of the stream, not yet read (its id is the factory's;
// reading the header gives it the stored id), or null when the id is not registered or
// memory runs out. The stream is left at the position it had.
CChunk* CreateChunkFromStream(CChunkStream& stream);

// Registers the classes of this library, in this order: "ARR " (an owning CChunkArray
// with grow step 4), "CODB", "HMM ", "PHDC", "RESO".
void RegisterVoiceDbChunkClasses();
