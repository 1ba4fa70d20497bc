// Unit preload: the units the lyric block needs, found and (on a library on disk) loaded
// into the parts' frame caches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plan_fixture.h"
#include "sequencer/unit_preload.h"
#include "timeline/syn_curve_id.h"
#include "timeline/syn_timeline.h"

namespace {

// Records each reported unit, as "[a b]" for a phoneme pair or the bare name when the second is
// empty, and the last voice selected. It starts at -1, -1 so a test can tell that no voice was
// ever selected.
class RecordingHost : public SynPreloadHost {
 public:
  void SelectVoice(std::int32_t bank, std::int32_t program) override { selected = {bank, program}; }
  void UnitFound(const char* a, const char* b, const CDBDataPhU*) override {
    found.push_back(b[0] != '\0' ? "[" + std::string(a) + " " + b + "]" : std::string(a));
  }
  std::vector<std::string> found;
  std::pair<int, int> selected{-1, -1};
};

// A voice with eight articulations and held a and s, registered as bank 3 program 4, so asking for
// 9, 9 finds no voice.
struct PreloadRig : seqtest::SequencerRig {
  PreloadRig() {
    timeline.SetMode(true);
    for (const auto& p : std::vector<std::vector<std::string>>{
             {"Sil", "k"}, {"k", "a"}, {"a", "Sil"}, {"Sil", "s"}, {"s", "a"}, {"a", "s"}, {"a", "k"}, {"s", "Sil"}}) {
      singer.AddArticulation(p, seqtest::Spec(0.0f));
    }
    singer.AddStationary("a", seqtest::Spec(0.0f, 0.6f, 0.0f, 40));
    singer.AddStationary("s", seqtest::Spec(0.0f, 0.6f, 0.0f, 40));
    voices.Add(3, 4, singer.singer());
    Bind();
  }
};

TEST(UnitPreload, KaSaLoadsExactlyTheListedUnits) {
  PreloadRig rig;
  const SynLyricEntry entries[] = {seqtest::LyricEntry({"k", "a"}), seqtest::LyricEntry({"s", "a"})};
  rig.timeline.SetLyricBlock(entries, 2, 0, 0);
  // An entry is taken first, so the check after preload shows that preload leaves the next-lyric
  // index at 0.
  rig.timeline.TakeLyricEntry(true);
  RecordingHost host;
  synseq::PreloadUnits(rig.seq, 3, 4, &host);
  // Compared in order with repeats kept, so [Sil k], [k a], [a Sil] and a are each expected more
  // than once, including the wrap from the last entry back to the first.
  const std::vector<std::string> expected = {
      "[Sil k]", "[k a]", "[a Sil]",                // the first entry
      "[Sil s]", "[a s]", "[s a]", "[a Sil]",       // into "sa"
      "[Sil k]", "[a k]", "[k a]", "[a Sil]",       // the wrap back to "ka"
      "a",       "a",     "a"};                     // held vowels ("s" is no vowel)
  EXPECT_EQ(host.found, expected);
  EXPECT_EQ(host.selected, std::make_pair(3, 4));
  EXPECT_FLOAT_EQ(rig.timeline.GetCurveDefault(CurveVoiceBank), 3.0f);
  EXPECT_FLOAT_EQ(rig.timeline.GetCurveDefault(CurveVoiceProgram), 4.0f);
  EXPECT_EQ(rig.timeline.GetLyricNextIndex(), 0);
  // Parts without a data file load nothing, so none is remembered.
  EXPECT_TRUE(rig.seq.preloadedParts.empty());
}

TEST(UnitPreload, EmptyBlockOrMissingVoiceLoadsNothing) {
  PreloadRig rig;
  RecordingHost host;
  rig.timeline.SetLyricBlock(nullptr, 0, 0, 0);
  synseq::PreloadUnits(rig.seq, 3, 4, &host);
  EXPECT_TRUE(host.found.empty());
  const SynLyricEntry entries[] = {seqtest::LyricEntry({"k", "a"})};
  rig.timeline.SetLyricBlock(entries, 1, 0, 0);
  synseq::PreloadUnits(rig.seq, 9, 9, &host);
  EXPECT_TRUE(host.found.empty());
  // Both calls share the host, so this also shows that the first call, with a valid voice but an
  // empty block, selected no voice.
  EXPECT_EQ(host.selected, std::make_pair(-1, -1));
}

}  // namespace
