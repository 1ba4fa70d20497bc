// The phrase the real-time tests sing through the engine's entry points: "a sa i ma ka",
// from A3 up to G4, within the synthetic singer's recorded range. Its lyric block is what an
// instance's unit preload takes in real-time mode.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "osmira/doz_records.h"
#include "timeline/syn_lyric_entry.h"

namespace seqtest {

// A lyric-block entry of the given phoneme names.
inline SynLyricEntry LyricBlockEntry(const std::vector<const char*>& names) {
  SynLyricEntry e;
  e.phonemeCount = static_cast<std::uint8_t>(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) std::strncpy(e.names[i], names[i], SynLyricEntry::kNameBytes - 1);
  return e;
}

// The phrase's lyric block, one entry per note.
inline const std::vector<SynLyricEntry>& PhraseLyrics() {
  static const std::vector<SynLyricEntry> kLyrics = {LyricBlockEntry({"a"}), LyricBlockEntry({"s", "a"}),
                                                     LyricBlockEntry({"i"}), LyricBlockEntry({"m", "a"}),
                                                     LyricBlockEntry({"k", "a"})};
  return kLyrics;
}

// Event blocks by the step that sends them.
using StepBlocks = std::map<std::int32_t, std::vector<DOZEvent>>;

// The event block of step `k`: its events, or an empty block when it sends none. Points
// into `blocks`, which must outlive it.
inline DOZEventBlock BlockOfStep(const StepBlocks& blocks, std::int32_t k) {
  const auto it = blocks.find(k);
  return it == blocks.end() ? DOZEventBlock{0, nullptr}
                            : DOZEventBlock{static_cast<std::int32_t>(it->second.size()), it->second.data()};
}

}  // namespace seqtest
