/*
 * Keeps a singly linked list of static entries, owned by their callers, that map chunk ids to
 * factories. RegisterChunkClass appends an entry under a mutex and publishes it with release
 * stores. FindChunkClass walks the list with acquire loads and takes no lock.
 * CreateChunkFromStream peeks at the next header to learn its id, rewinds, and asks the matching
 * factory for an empty object.
 */
#include "voicedb/chunk_registry.h"

#include <mutex>
#include <new>

#include "voicedb/chunk.h"
#include "voicedb/chunk_array.h"
#include "voicedb/codebook.h"
#include "voicedb/hmm.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/resonance.h"

namespace {

// A function-local static, so the mutex exists on first use whatever the order of static
// initialisation.
std::mutex& RegistrationLock() {
  static std::mutex lock;
  return lock;
}

std::atomic<ChunkClassEntry*> g_head{nullptr};
ChunkClassEntry* g_tail = nullptr;  // guarded by the registration lock

template <typename T, typename... Args>
CChunk* MakeChunk(Args... args) {
  return new (std::nothrow) T(args...);
}

CChunk* MakeArray(std::uint32_t) { return new (std::nothrow) CChunkArray(MakeChunkId("ARR "), 1, 0, 4); }
CChunk* MakeCodebook(std::uint32_t) { return MakeChunk<CCodebook>(); }
CChunk* MakeModel(std::uint32_t) { return new (std::nothrow) CHMM(0, 0, nullptr); }
CChunk* MakeDictionary(std::uint32_t) { return MakeChunk<CPhoneticDictionary>(); }
CChunk* MakeResonance(std::uint32_t) { return MakeChunk<CResonance>(); }

}  // namespace

void RegisterChunkClass(ChunkClassEntry* entry, std::uint32_t id, ChunkFactory factory) {
  if (entry == nullptr) return;
  std::lock_guard<std::mutex> hold(RegistrationLock());
  // Relinking an entry already in the list would clear its next pointer, which cuts off the
  // entries behind it or points the tail at itself.
  if (entry->registered) return;
  entry->factory = factory;
  entry->id = id;
  entry->next.store(nullptr, std::memory_order_relaxed);
  entry->registered = true;
  // The fields are filled before this release store, so a reader that reaches the entry through an
  // acquire load sees them complete.
  if (g_tail == nullptr) g_head.store(entry, std::memory_order_release);
  else g_tail->next.store(entry, std::memory_order_release);
  g_tail = entry;
}

const ChunkClassEntry* FindChunkClass(std::uint32_t id) {
  for (ChunkClassEntry* e = g_head.load(std::memory_order_acquire); e != nullptr;
       e = e->next.load(std::memory_order_acquire)) {
    if (e->id == id) return e;
  }
  return nullptr;
}

CChunk* CreateChunkFromStream(CChunkStream& stream) {
  std::int64_t position = stream.GetPosition();
  CDummyChunk header;
  header.Read(stream);
  // Seeking back lets the chunk made below read its own header from the start. A failed header
  // read leaves the stream failed even after the seek.
  stream.Seek(position);
  if (stream.Failed()) return nullptr;
  const ChunkClassEntry* entry = FindChunkClass(header.GetId());
  if (entry == nullptr || entry->factory == nullptr) return nullptr;
  return entry->factory(header.GetId());
}

void RegisterVoiceDbChunkClasses() {
  // The list holds pointers to these entries, so they must live as long as the program; on a
  // second call they are already registered and nothing changes.
  static ChunkClassEntry arrayEntry, codebookEntry, modelEntry, dictionaryEntry, resonanceEntry;
  RegisterChunkClass(&arrayEntry, MakeChunkId("ARR "), MakeArray);
  RegisterChunkClass(&codebookEntry, MakeChunkId("CODB"), MakeCodebook);
  RegisterChunkClass(&modelEntry, MakeChunkId("HMM "), MakeModel);
  RegisterChunkClass(&dictionaryEntry, MakeChunkId("PHDC"), MakeDictionary);
  RegisterChunkClass(&resonanceEntry, MakeChunkId("RESO"), MakeResonance);
}
