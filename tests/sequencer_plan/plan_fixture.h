// Small helpers that lay out note plans for the planning tests.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sequencer/segment_ops.h"
#include "sequencer/syn_note_plan.h"

namespace seqtest {

// A plan with the given transitions (left, right) and dictionary; nothing chosen yet.
inline SynNotePlan MakePlan(const CPhoneticDictionary* dictionary,
                            const std::vector<std::pair<std::string, std::string>>& units) {
  SynNotePlan plan;
  plan.dictionary = dictionary;
  plan.unitCount = 0;
  for (const auto& u : units) plan.InsertUnit(plan.unitCount, SynArticulationRange{}, u.first.c_str(), u.second.c_str(), 0, 0, 0);
  return plan;
}

// Sets natural, maximum and spare frames of segments 0.. from the two lists.
inline void SetTargets(SynNotePlan& plan, const std::vector<int>& natural, const std::vector<int>& maximum) {
  for (std::size_t s = 0; s < natural.size(); ++s) {
    const auto i = static_cast<std::int32_t>(s);
    synseq::SegmentUsed(plan, i) = natural[s];
    synseq::SegmentAvailable(plan, i) = maximum[s];
    synseq::SegmentSpare(plan, i) = maximum[s] - natural[s];
  }
}

inline std::vector<int> Frames(const SynNotePlan& plan, int from, int to) {
  std::vector<int> out;
  for (int s = from; s < to; ++s) out.push_back(synseq::SegmentFrames(plan, s));
  return out;
}

}  // namespace seqtest
