// Unit preload for real-time singing: before the notes come, every recording the lyric
// block can need is read once, so that no note waits for the voice database file. For a
// voice, PreloadUnits walks the timeline's lyric block and loads the analysis frames (into
// the parts' frame caches) and the samples of every articulation unit the syllables can join
// (from silence, between their phonemes, from one syllable into the next, into silence) and
// of the stationary unit of every phoneme that can be held (vowels, nasals, semivowels,
// liquids). The parts that loaded anything are remembered in the sequencer's
// `preloadedParts` so that ClearPreloadedFrames can drop their caches again.
//
// Ownership: the parts and their caches belong to the singers; the host (the engine) is
// borrowed for the call.
// Threads: runs on the caller's thread; every read of the voice database stream happens
// under the engine mutex taken through the host (1000 ms wait). When the wait times out the
// read is skipped: the frame stages read the same stream.
#pragma once

#include <cstdint>

class CDBDataPhU;
class CDBSinger;
class CPhoneticDictionary;
class CSynSequencer;

// What the preload needs of the engine instance.
class SynPreloadHost {
 public:
  virtual ~SynPreloadHost() = default;
  // Selects the voice in the engine (its voice and vowel group).
  virtual void SelectVoice(std::int32_t bank, std::int32_t program) {}
  // Takes the engine mutex for one read (waiting at most 1000 ms); false on a time-out.
  virtual bool LockRead() { return true; }
  virtual void UnlockRead() {}
  // The engine's synthesis window in samples (0: none).
  virtual std::int32_t SynthesisWindowSamples() const { return 0; }
  // Told of every unit found for loading: an articulation [a b], or a stationary unit
  // (b empty).
  virtual void UnitFound(const char* a, const char* b, const CDBDataPhU* unit) {}
};

namespace synseq {

// Loads the units of the lyric block for voice (bank, program); nothing for an empty block
// or a voice that cannot be found or loaded. `host` may be null (no voice selection, reads
// without a lock).
void PreloadUnits(CSynSequencer& sequencer, std::int32_t bank, std::int32_t program, SynPreloadHost* host);
// Loads the articulation unit [a b] found directly in the singer's chunk tree.
void PreloadArticulation(CSynSequencer& sequencer, const char* a, const char* b, const CDBSinger* singer,
                         const CPhoneticDictionary* dictionary, SynPreloadHost* host);
// Loads the phoneme's stationary unit ("normal", with the length check).
void PreloadStationary(CSynSequencer& sequencer, const char* phoneme, const CDBSinger* singer,
                       const CPhoneticDictionary* dictionary, SynPreloadHost* host);
// Drops the frame caches of every preloaded part and empties the list. Call only while the
// singers of those parts are loaded.
void ClearPreloadedFrames(CSynSequencer& sequencer);

}  // namespace synseq
