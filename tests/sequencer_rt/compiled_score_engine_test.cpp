// The engine's whole-score entries on the synthetic singer: a compiled score renders through
// StepCompiledScore, a null score answers -1, past the planned end come zeros, and the
// preload entry stores the lyric block and loads its units. A synthesis dump opened on the
// instance's sequencer records the notes that both steps play, read back from the file.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "dump_reader.h"
#include "engine_rig.h"
#include "sequencer/engine_preload_host.h"
#include "sequencer/engine_score_decoder.h"
#include "sequencer/score_compiler.h"
#include "sequencer/syn_sequencer.h"
#include "sequencer/synthesis_dump.h"
#include "score_writer/score_writer.h"
#include "support/temp_dir.h"
#include "syn_engine.h"
#include "timeline/syn_curve_id.h"
#include "timeline/syn_timeline.h"
#include "voice/uvoice_table.h"

namespace {

class TableVoices : public SynVoiceSource {
 public:
  explicit TableVoices(CUVoiceTable& table) : table_(table) {}
  CDBSinger* FindSinger(std::int32_t bank, std::int32_t program) const override {
    return table_.Snapshot()->FindSinger(bank, program);
  }

 private:
  CUVoiceTable& table_;
};

struct CompiledRig {
  enginetest::EngineRig rig;
  TableVoices voices{rig.table()};
  CSynSequencer seq;
  CompiledRig() {
    SynSequencerEngine e;
    e.voices = &voices;
    seq.ApplyStaticSetting(e, rig.engine().timeline());
  }
};

SynScoreNote Note(float start, float duration, const char* phoneme) {
  SynScoreNote n;
  n.start = start;
  n.duration = duration;
  std::strncpy(n.phoneme, phoneme, sizeof n.phoneme);
  return n;
}

double Energy(const std::int16_t* x, int n) {
  double e = 0.0;
  for (int i = 0; i < n; ++i) e += static_cast<double>(x[i]) * x[i];
  return e / n;
}

// A decode hook that compiles and preloads with a given sequencer, as the engine's own score
// decoder does with its own; none: it answers -1.
class HookWithSequencer : public IScoreDecoder {
 public:
  HookWithSequencer(CSynEngine& engine, CSynSequencer* s) : engine_(engine), seq_(s) {}
  void DecodeEvents(std::int32_t, const DOZEventBlock&, CSynTimeline&) override {}
  std::int32_t CompileScore(const SynScoreRecord& score) override {
    if (seq_ == nullptr) return -1;
    synseq::CompileScore(*seq_, &score);
    return 0;
  }
  std::int32_t PreloadUnits(const SynLyricEntry* block, std::int32_t count, std::uint32_t bank,
                            std::uint32_t program, CSynTimeline& timeline) override {
    if (seq_ == nullptr) return -1;
    return synseq::PreloadEngineUnits(engine_, *seq_, timeline, block, count, bank, program);
  }

 private:
  CSynEngine& engine_;
  CSynSequencer* seq_;
};

// The sequencer that the rig's own decoder owns.
CSynSequencer* OwnSequencer(enginetest::EngineRig& rig) {
  auto* decoder = dynamic_cast<CSynScoreDecoder*>(rig.engine().ownScoreDecoder());
  return decoder != nullptr ? &decoder->sequencer() : nullptr;
}

TEST(CompiledScore, NullScoreOrNoSequencerAnswersMinusOne) {
  CompiledRig r;
  EXPECT_EQ(r.rig.engine().CompileScore(nullptr), -1);
  SynScoreRecord empty;
  HookWithSequencer none(r.rig.engine(), nullptr);
  r.rig.engine().SetScoreDecoder(&none);
  EXPECT_EQ(r.rig.engine().CompileScore(&empty), -1);
  EXPECT_EQ(r.rig.engine().PreloadUnits(nullptr, 0, 0, 0), -1);
  HookWithSequencer hook(r.rig.engine(), &r.seq);
  r.rig.engine().SetScoreDecoder(&hook);
  EXPECT_EQ(r.rig.engine().CompileScore(nullptr), -1);
  EXPECT_EQ(r.rig.engine().CompileScore(&empty), 0);
  EXPECT_EQ(r.rig.engine().PreloadUnits(nullptr, 0, 0, 0), 0);
  r.rig.engine().SetScoreDecoder(nullptr);
}

TEST(CompiledScore, ACompiledScoreRendersAndThenZeros) {
  CompiledRig r;
  // "sa sa" (the synthetic singer's [k a] lies only inside a three-phoneme recording).
  const std::vector<SynScoreNote> notes = {Note(0.1f, 0.3f, "s"), Note(0.4f, 0.5f, "a"), Note(0.9f, 0.3f, "s"),
                                           Note(1.2f, 0.5f, "a")};
  const std::vector<SynScorePoint> points = {{0.0f, 10, 6000.0f}, {0.0f, 11, 24000.0f}};
  SynScoreRecord score;
  score.noteCount = static_cast<std::int32_t>(notes.size());
  score.notes = notes.data();
  score.pointCount = static_cast<std::int32_t>(points.size());
  score.points = points.data();
  HookWithSequencer hook(r.rig.engine(), &r.seq);
  r.rig.engine().SetScoreDecoder(&hook);
  ASSERT_EQ(r.rig.engine().CompileScore(&score), 0);
  CSynTimeline& tl = r.rig.timeline();
  tl.SetCurvePoint(CurveDynamics, 0, 1.0f);
  const std::int32_t end = tl.GetEndFrame();
  ASSERT_GT(end, 250);
  ASSERT_GT(tl.notes().count(), 4);
  // The held "a" of each syllable is sung; the start is silence.
  std::vector<std::int16_t> out;
  DOZSlotOutput block;
  for (std::int32_t f = 0; f < end + 5; ++f) {
    ASSERT_EQ(r.rig.engine().StepCompiledScore(&block), 0);
    EXPECT_EQ(block.byteCount, 512u);
    EXPECT_EQ(block.channels, 1u);
    out.insert(out.end(), block.samples, block.samples + 256);
  }
  EXPECT_EQ(r.rig.engine().frameIndex(), end + 5);
  for (double at : {0.65, 1.45}) {
    const int a = static_cast<int>(at * 44100);
    EXPECT_GT(Energy(&out[static_cast<std::size_t>(a)], 4096), 1000.0) << at;
  }
  EXPECT_LT(Energy(&out[0], 2048), 1.0);
  // Past the planned end: zeros, time still advancing.
  for (std::int32_t f = end; f < end + 5; ++f) {
    EXPECT_EQ(Energy(&out[static_cast<std::size_t>(f) * 256], 256), 0.0) << f;
  }
}

TEST(CompiledScore, WithoutARunEveryStepIsZeros) {
  enginetest::EngineRig rig(false);
  DOZSlotOutput block;
  block.samples[0] = 7;
  EXPECT_EQ(rig.engine().StepCompiledScore(&block), 0);
  EXPECT_EQ(block.samples[0], 0);
  EXPECT_EQ(block.byteCount, 512u);
}

TEST(CompiledScore, PreloadStoresTheBlockAndLoadsItsUnits) {
  CompiledRig r;
  SynLyricEntry ka;
  ka.phonemeCount = 2;
  std::strcpy(ka.names[0], "k");
  std::strcpy(ka.names[1], "a");
  HookWithSequencer hook(r.rig.engine(), &r.seq);
  r.rig.engine().SetScoreDecoder(&hook);
  EXPECT_EQ(r.rig.engine().PreloadUnits(&ka, 1, 0, 0), 0);
  EXPECT_EQ(r.rig.timeline().GetLyricEntryCount(), 1);
  EXPECT_FALSE(r.seq.preloadedParts.empty());
}

// What every dump of a played run must hold: records in frame order that do not overlap,
// each with its frame records at consecutive times and the played pitch in control 3; the
// header counts what follows. Source
// pitch: none on the unvoiced "s"; on "a" mostly present (a frame next to an unvoiced one
// has none) and within a semitone of the recording's pitch key.
void CheckPlayedDump(const dumptest::DumpImage& d, std::int32_t lastFrame) {
  ASSERT_EQ(d.magic, "MSDX");
  ASSERT_GT(d.units, 0);
  ASSERT_EQ(static_cast<std::int32_t>(d.records.size()), d.units);
  std::int32_t frames = 0, end = -1, voiced = 0;
  const double period = 256.0 / 44100.0;
  for (const dumptest::DumpImage::Unit& r : d.records) {
    SCOPED_TRACE(testing::Message() << "record at " << r.first << " '" << r.name << "'");
    EXPECT_GE(r.first, end);
    EXPECT_LE(r.first + r.count, lastFrame);
    end = r.first + r.count;
    frames += r.count;
    ASSERT_EQ(static_cast<std::int32_t>(r.frames.size()), r.count);
    std::int32_t pitched = 0;
    for (std::int32_t i = 0; i < r.count; ++i) {
      const std::vector<float>& f = r.frames[static_cast<std::size_t>(i)];
      EXPECT_NEAR(f[0], (r.first + i) * period + period, 1e-4);  // time, window value 0
      // Control 3: the pitch the step played, set just before the frame reaches the dump
      // (no pitch bend here: the control pitch itself).
      EXPECT_EQ(f[4], f[3]);
      if (r.name == "s") { EXPECT_EQ(f[2], -FLT_MAX); }
      if (r.name == "a" && f[2] != -FLT_MAX) {
        EXPECT_NEAR(f[2], r.pitchKey, 100.0f);
        ++pitched;
      }
    }
    if (r.name == "a") { EXPECT_GT(2 * pitched, r.count); }
    voiced += pitched;
  }
  EXPECT_EQ(d.frames, frames);
  EXPECT_GT(voiced, 0);
}

TEST(SynthesisDumpOnEngine, EveryPlayedFrameIsHandedToAnOpenDump) {
  // "sa sa" as score events through the instance's own decoder.
  enginetest::EngineRig rig;
  CSynSequencer* seq = OwnSequencer(rig);
  ASSERT_NE(seq, nullptr);
  testsupport::TempDir dir;
  synseq::OpenDump(*seq, (dir / "events").c_str(), 0.0f, 0.0f, 100.0f);
  scorewriter::ScoreWriter w;
  for (std::int32_t start : {40, 140}) {
    scorewriter::ScoreNote n;
    n.startFrame = start;
    n.lengthFrames = 80;
    n.noteNumber = 57;
    n.phonemes = {"s", "a"};
    w.AddNote(n);
  }
  const std::int32_t steps = w.EndFrame() + 40;
  DOZSlotOutput out;
  for (std::int32_t step = 0; step < steps; ++step) rig.engine().StepSynthesis(w.BlockForStep(step), &out);
  synseq::CloseDump(*seq);
  const dumptest::DumpImage d = dumptest::ReadDump(dir / "events.msd");
  CheckPlayedDump(d, steps);
  // Both syllables are there.
  EXPECT_GE(std::count_if(d.records.begin(), d.records.end(), [](const auto& r) { return r.name == "s"; }), 2);
}

TEST(SynthesisDumpOnEngine, CompiledScoreStepsHandTheirFramesToo) {
  // Opened after the compile: only the steps write.
  enginetest::EngineRig rig;
  CSynSequencer* seq = OwnSequencer(rig);
  ASSERT_NE(seq, nullptr);
  const std::vector<SynScoreNote> notes = {Note(0.1f, 0.3f, "s"), Note(0.4f, 0.5f, "a")};
  const std::vector<SynScorePoint> points = {{0.0f, 10, 5700.0f}, {0.0f, 11, 24000.0f}};
  SynScoreRecord score;
  score.noteCount = static_cast<std::int32_t>(notes.size());
  score.notes = notes.data();
  score.pointCount = static_cast<std::int32_t>(points.size());
  score.points = points.data();
  ASSERT_EQ(rig.engine().CompileScore(&score), 0);
  testsupport::TempDir dir;
  synseq::OpenDump(*seq, (dir / "compiled").c_str(), 0.0f, 0.0f, 100.0f);
  const std::int32_t end = rig.timeline().GetEndFrame();
  ASSERT_GT(end, 100);
  DOZSlotOutput out;
  for (std::int32_t f = 0; f < end; ++f) rig.engine().StepCompiledScore(&out);
  synseq::CloseDump(*seq);
  CheckPlayedDump(dumptest::ReadDump(dir / "compiled.msd"), end);
}

}  // namespace
