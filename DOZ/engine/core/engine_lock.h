// The engine mutex: one per process, recursive, opened by DOZInitialize and closed by
// DOZTerminate. A taker waits at most 1000 ms; after a time-out it goes on without the
// mutex and does not release it (structural calls answer -1 instead). While the mutex is
// closed a taker goes on at once.
//
// What it guards. The mutex serialises the changes of what engine instances share, and is
// held only for the moment of such a change:
//   - the voice table: its load by a static setting (the first one opens every singer),
//     the host's UVoice table, the manager object stored by Initialize and Terminate, and
//     each UVoice added late (CUVoiceTable::LoadUVoice);
//   - the process-wide start-up values (the exchange count).
// Where it is taken, once each time:
//   - DOZInitialize, DOZTerminate, DOZGetVersion (the store, the count), the whole of
//     DOZSetUVoiceTable(V4);
//   - DOZSetStaticSetting: around the voice-table load, and around the addition of each
//     UVoice the voice database manager has and the host's table lacks (the unit tables'
//     pass over every bank and program adds them); none is added when the host's table
//     holds every UVoice of the manager, as the reference host's does;
//   - a step, only when note planning meets a voice the table has not loaded: around that
//     UVoice's addition (and any other the unit tables rebuilt after it add);
//   - the unit preload of real-time singing (CSynEngine::PreloadUnits, which no export
//     reaches): around each read of a voice-data frame, and around an addition as above.
// Asking the manager whether a bank and program the table lacks has a UVoice
// (CUVoiceTable::HasUVoice, 16,384 questions per pass of the unit tables) takes no engine
// mutex: the manager guards its own data.
// It is never held for an instance's own work: event decoding, note planning, unit-frame
// and sample reads, vibrato selection, frame synthesis and rendering, and the per-instance
// part of DOZCreate, DOZSetStaticSetting (timeline, sequencer tables apart from the UVoice
// additions, growl processor), DOZStart (renderer, transforms, work frames), DOZStop and
// DOZDelete run without it.
// What these read of shared data is immutable once published, or guarded by a short lock
// held only for the moment of the shared change:
//   - the voice table's published snapshot (CUVoiceTable::Snapshot);
//   - singers, opened once by the first load and read by position through private
//     streams, never through a shared stream position;
//   - data attached to a singer once (articulation index, growl profiles:
//     CDBSinger::AttachOnce) and a part's segment levels, filled once.
// Only a structural call that truly waits on a shared change is refused (-1) when the
// mutex is not taken within 1000 ms: Initialize, the voice-table load of a static setting,
// SetUVoiceTable(V4). A UVoice addition goes on without it after its wait. DOZDelete takes
// no lock and is never refused for contention.
// Lock order: the engine mutex is taken before the voice database manager's locks and
// before any of the short locks above; no short lock is held while the engine mutex is
// taken.
//
// The mutex is the platform layer's RecursiveTimedMutex, whose waits ThreadSanitizer sees;
// waiters block (no polling) and are woken one at a time as the holder lets go.
#pragma once

#include <cstdint>

namespace platform {
class RecursiveTimedMutex;
}

namespace engine {

void OpenEngineMutex();
void CloseEngineMutex();
// The engine mutex while it is open (between DOZInitialize and DOZTerminate), else null.
// Owned by the process; never destroyed.
platform::RecursiveTimedMutex* EngineMutexHandle();

// Scoped hold of the engine mutex (see above). owns_lock() tells whether it was taken.
class EngineLock {
 public:
  EngineLock();
  ~EngineLock();
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;
  bool owns_lock() const { return owned_; }
  // The mutex is open and was not taken within 1000 ms: structural calls refuse then.
  bool timed_out() const { return waited_ && !owned_; }

 private:
  bool waited_ = false;
  bool owned_ = false;
};

// The calling thread's takes of the open engine mutex since the thread began (taken or
// timed out), and the time it spent waiting for them, in nanoseconds. Lets tests and
// benchmarks check that an instance's steps never wait on the mutex.
struct EngineLockCounts {
  std::uint64_t takes = 0;
  std::uint64_t waitNanoseconds = 0;
};
EngineLockCounts ThreadEngineLockCounts();

}  // namespace engine
