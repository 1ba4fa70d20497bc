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

#include "memory_singer.h"
#include "sequencer/syn_sequencer.h"
#include "timeline/syn_timeline.h"

namespace seqtest {

// A lyric entry of the given phoneme names (at most the entry's capacity, each shorter
// than its name slot).
inline SynLyricEntry LyricEntry(const std::vector<std::string>& phonemes) {
  SynLyricEntry e;
  e.phonemeCount = static_cast<std::uint8_t>(phonemes.size());
  for (std::size_t i = 0; i < phonemes.size(); ++i) std::strcpy(e.names[i], phonemes[i].c_str());
  return e;
}

// A sequencer bound to a small timeline (691 frames, 640 notes) and a voice source holding
// one in-memory singer as voice (0, 0). Add units to `singer`, then call Bind().
struct SequencerRig {
  MemorySinger singer;
  MemoryVoiceSource voices;
  TablePowerProbe power;
  CSynTimeline timeline;
  CSynSequencer seq;

  SequencerRig() {
    timeline.Init(44100, 44100, 256);
    timeline.SetMode(false);
    voices.Add(0, 0, singer.singer());
  }
  // Static setting: tables and indexes are built from the singer as it is now.
  void Bind() {
    SynSequencerEngine e;
    e.voices = &voices;
    e.power = &power;
    seq.ApplyStaticSetting(e, &timeline);
  }
  // Control values of frames [from, to).
  void SetContour(std::int32_t from, std::int32_t to, float pitch, float level) {
    for (std::int32_t f = from; f < to; ++f) {
      timeline.GetControl(f)[SynControlRecord::kPitch] = pitch;
      timeline.GetControl(f)[SynControlRecord::kLevel] = level;
    }
  }
  std::vector<const SynTimelineNote*> Notes() const {
    std::vector<const SynTimelineNote*> out;
    for (std::int32_t i = 0; i < timeline.notes().count(); ++i) out.push_back(&timeline.notes().At(i));
    return out;
  }
};

}  // namespace seqtest
