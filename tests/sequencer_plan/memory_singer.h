// An in-memory singer for the sequencer's planning tests and benchmarks: a chunk tree built
// with the engine's own voice database classes, without files. It has a phonetic dictionary
// with classes, stationary units under "voice" / "stationary" / "normal", articulations under
// "voice" / "articulation" (with "^q" continuation nodes for longer ones), and parts whose
// keys, frame counts, region tables and loop ranges the test sets directly.
//
// Also: a voice source over such singers and a power probe answering from tables.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sequencer/unit_power_probe.h"
#include "sequencer/syn_note_renderer.h"
#include "voicedb/db_part.h"

class CDBDataPhU;
class CDBSinger;
class CPhoneticDictionary;

namespace seqtest {

struct PhonemeSpec {
  std::string name;
  bool voiced = true;
  std::vector<std::string> groups;
};

// Sil, vowels a i u e o, nasals m n, semivowels w y, liquid r, unvoiced fricatives s sh h,
// voiced fricative z, unvoiced plosives k t p, voiced plosives g d b, unvoiced affricates
// ts ch, voiced affricate dz, whisper hw, and "x" (voiced, in no group).
std::vector<PhonemeSpec> StandardPhonemes();

struct PartSpec {
  float pitch = 0.0f;
  float dynamics = 0.6f;
  float order = 0.0f;
  float preference = 90.0f;
  // Analysis frames; 0 takes the largest region end (ends beyond 100,000 are ignored).
  std::int32_t frames = 0;
  std::vector<PartRegionEntry> regions;
  std::uint32_t loopFirst = 0;
  std::uint32_t loopLast = 1;
};

// A part with the given keys and frame count (0: from the regions).
inline PartSpec Spec(float pitch, float dynamics = 0.6f, float order = 0.0f, std::int32_t frames = 0) {
  PartSpec s;
  s.pitch = pitch;
  s.dynamics = dynamics;
  s.order = order;
  s.frames = frames;
  return s;
}

// Consecutive halves with the given outer lengths, the inner range equal to the outer one:
// half i covers [sum of the earlier lengths, + length).
std::vector<PartRegionEntry> ConsecutiveHalves(const std::vector<std::uint32_t>& lengths);

class MemorySinger {
 public:
  explicit MemorySinger(const std::vector<PhonemeSpec>& phonemes = StandardPhonemes());
  ~MemorySinger();
  MemorySinger(const MemorySinger&) = delete;
  MemorySinger& operator=(const MemorySinger&) = delete;

  // A stationary sample of `phoneme` ("normal" unit; frames default to 40 when neither
  // frames nor regions are given).
  CDBDataPhUPart* AddStationary(const std::string& phoneme, PartSpec spec);
  // An articulation sample over two or more phonemes. Without regions, every half gets 6
  // frames.
  CDBDataPhUPart* AddArticulation(const std::vector<std::string>& phonemes, PartSpec spec);
  // A unit chunk named `name` with an explicit unit id under "articulation" / `first`.
  CDBDataPhU* AddArticulationUnitWithId(const std::string& first, const std::string& name, std::uint32_t unitId);

  CDBSinger* singer() const { return singer_.get(); }
  CPhoneticDictionary* dictionary() const;
  std::int32_t Index(const std::string& phoneme) const;

 private:
  std::unique_ptr<CDBSinger> singer_;
};

class MemoryVoiceSource : public SynVoiceSource {
 public:
  void Add(std::int32_t bank, std::int32_t program, CDBSinger* singer) { voices_[{bank, program}] = singer; }
  // A voice that is known but loads only when LoadUVoice is called.
  void AddLate(std::int32_t bank, std::int32_t program, CDBSinger* singer) { late_[{bank, program}] = singer; }
  CDBSinger* FindSinger(std::int32_t bank, std::int32_t program) const override;
  bool HasUVoice(std::int32_t bank, std::int32_t program) const override;
  CDBSinger* LoadUVoice(std::int32_t bank, std::int32_t program) override;

 private:
  std::map<std::pair<std::int32_t, std::int32_t>, CDBSinger*> voices_;
  std::map<std::pair<std::int32_t, std::int32_t>, CDBSinger*> late_;
};

// Power per analysis frame (rounded position) and part; 1.0 where nothing is set.
class TablePowerProbe : public SynUnitPowerProbe {
 public:
  void Set(const CDBDataPhUPart* part, std::int32_t frame, float power) { table_[{part, frame}] = power; }
  float GetUnitPower(const CDBDataPhUPart* part, const CDBSinger* singer, float position) const override;
  mutable std::int64_t calls = 0;

 private:
  std::map<std::pair<const CDBDataPhUPart*, std::int32_t>, float> table_;
};

}  // namespace seqtest
