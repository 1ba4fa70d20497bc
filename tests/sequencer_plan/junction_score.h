// A score compiler over a sequencer rig, fed hand-made events and brought up to the
// junction stage: the fixture of the score compiler's junction tests.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "sequencer/score_compiler.h"

namespace seqtest {

// `Rig` is a SequencerRig or one derived from it; add units to `rig.singer` first.
template <class Rig>
struct JunctionScore {
  Rig rig;
  SynScoreCompiler compiler{rig.seq};

  // One event per (left, right) phoneme pair starting at the frame of the same index, each
  // lasting up to the next one's start (the last one frame); their articulations resolved,
  // candidates gathered and costed.
  void Events(const std::vector<std::pair<std::string, std::string>>& pairs, const std::vector<int>& starts) {
    rig.Bind();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      ScoreNoteEvent e;
      e.singer = rig.singer.singer();
      e.dictionary = rig.singer.dictionary();
      e.bank = 0;
      e.program = 0;
      e.left = pairs[i].first;
      e.right = pairs[i].second;
      e.start = starts[i];
      e.frames = i + 1 < starts.size() ? starts[i + 1] - starts[i] : 1;
      compiler.events().push_back(e);
    }
    compiler.ResolveScoreArticulations();
    compiler.GatherCandidates();
    compiler.CostScoreCandidates();
  }
  std::vector<ScoreNoteEvent>& ev() { return compiler.events(); }
};

}  // namespace seqtest
