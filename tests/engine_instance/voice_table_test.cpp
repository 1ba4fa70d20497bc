// The engine voice table (loading, host rows, snapshots, timbre models), the host's UVoice
// rows, the engine mutex's bound and the timbre model on the synthetic singer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine_handles.h"
#include "engine_lock.h"
#include "engine_rig.h"
#include "platform/locks.h"
#include "platform/wide.h"
#include "step/frame_step.h"
#include "sms/sms_frame.h"
#include "timeline/syn_timeline_records.h"
#include "voice/frame_voice.h"
#include "voice/syn_timbre_model.h"
#include "voice/uvoice_table.h"
#include "voicedb/db_part.h"
#include "voicedb/db_params.h"
#include "voicedb/db_singer.h"

namespace {

using enginetest::FakeDBM;
using enginetest::HostRow;
using enginetest::NoteSpec;

TEST(HostRows, SixtyFourByteRowsBecomeV4Rows) {
  UVoiceTableEntry rows[2] = {HostRow(1, 2, "ABCDEFGHIJKLMNOP"), HostRow(3, 4, "SYNTH1")};
  rows[0].parameters[2] = -17;
  std::memset(rows[0].unused, 0x5A, sizeof rows[0].unused);  // never read
  const DSEUVoiceTable table{2, rows};
  HostUVoiceTable host;
  host.Set(&table);
  ASSERT_EQ(host.rows().size(), 2u);
  // The expected 124 bytes, laid out by hand.
  unsigned char want[124] = {};
  const std::int32_t head[7] = {1, 2, 64, 64, -17, 64, 64};
  std::memcpy(want, head, sizeof head);
  for (int i = 0; i < 16; ++i) {
    want[28 + 2 * i] = static_cast<unsigned char>('A' + i);
  }
  EXPECT_EQ(std::memcmp(&host.rows()[0], want, 124), 0);
  EXPECT_EQ(host.rows()[1].voiceLibraryId[6], 0);
  for (int p : host.rows()[1].secondaryParameters) EXPECT_EQ(p, 0);
  // V4 rows are copied whole; a null table, a zero or negative count empty it.
  UVoiceTableEntryV4 v4{};
  v4.bankSelect = 9;
  v4.secondaryParameters[5] = 99;
  const DSEUVoiceTable tableV4{1, &v4};
  host.SetV4(&tableV4);
  ASSERT_EQ(host.rows().size(), 1u);
  EXPECT_EQ(std::memcmp(&host.rows()[0], &v4, sizeof v4), 0);
  for (const DSEUVoiceTable* t : {static_cast<const DSEUVoiceTable*>(nullptr)}) {
    host.Set(t);
    EXPECT_TRUE(host.rows().empty());
  }
  const DSEUVoiceTable none{-3, rows};
  host.SetV4(&tableV4);
  host.Set(&none);
  EXPECT_TRUE(host.rows().empty());
}

TEST(EngineLock, WaitsAtMostOneSecond) {
  engine::OpenEngineMutex();
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    engine::EngineLock lock;
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto start = std::chrono::steady_clock::now();
  {
    engine::EngineLock lock;
    EXPECT_FALSE(lock.owns_lock());
    EXPECT_TRUE(lock.timed_out());
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(990));
  EXPECT_LT(waited, std::chrono::milliseconds(1900));
  release = true;
  holder.join();
  {
    engine::EngineLock lock;  // free again, and re-entrant for its holder
    EXPECT_TRUE(lock.owns_lock());
    engine::EngineLock inner;
    EXPECT_TRUE(inner.owns_lock());
  }
  engine::CloseEngineMutex();
  engine::EngineLock closed;
  EXPECT_FALSE(closed.owns_lock());
  EXPECT_FALSE(closed.timed_out());
}

TEST(EngineHandles, RendererOfTheRunAndTheOpenMutex) {
  enginetest::EngineRig rig(false);
  EXPECT_EQ(GetFrameRenderer(rig.engine()), nullptr);  // not started
  ASSERT_EQ(rig.engine().Start(), 0);
  ASSERT_NE(rig.engine().frameStep(), nullptr);
  EXPECT_EQ(GetFrameRenderer(rig.engine()), &rig.engine().frameStep()->renderer());
  rig.engine().Stop();
  EXPECT_EQ(GetFrameRenderer(rig.engine()), nullptr);

  // One mutex for every instance, there only while it is open.
  engine::CloseEngineMutex();
  EXPECT_EQ(GetMutexHandle(rig.engine()), nullptr);
  engine::OpenEngineMutex();
  EXPECT_EQ(GetMutexHandle(rig.engine()), &platform::EngineMutex());
  enginetest::EngineRig other(false);
  EXPECT_EQ(GetMutexHandle(other.engine()), GetMutexHandle(rig.engine()));
  engine::CloseEngineMutex();
  EXPECT_EQ(GetMutexHandle(rig.engine()), nullptr);
}

TEST(FrameVoice, IntegerPartsOfTheVoiceCurves) {
  CSynTimeline timeline;
  timeline.Init(4, 0, 1);  // curve rings of 9 points
  timeline.SetMode(false);
  // Frame -> (curve 21, curve 22) written there -> (bank, program) read.
  struct Case {
    std::int32_t frame;
    float bank, program;
    std::int32_t expectedBank, expectedProgram;
  };
  const Case cases[] = {
      {10, 3.7f, 12.2f, 3, 12},
      {20, -1.0f, 5.0f, 0, 5},
      {30, 127.0f, -1.0f, 127, 0},
      {40, -1.0f, -1.0f, 0, 0},
      {50, -0.5f, 0.9f, 0, 0},
  };
  for (const Case& c : cases) {
    timeline.SetCurvePoint(CurveVoiceBank, c.frame, c.bank);
    timeline.SetCurvePoint(CurveVoiceProgram, c.frame, c.program);
  }
  // Before any point the curves' defaults (-1) read as 0.
  FrameVoice v = GetFrameVoice(timeline, 0);
  EXPECT_EQ(v.bank, 0);
  EXPECT_EQ(v.program, 0);
  for (const Case& c : cases) {
    for (std::int32_t f : {c.frame, c.frame + 9}) {  // the value holds until the next point
      v = GetFrameVoice(timeline, f);
      EXPECT_EQ(v.bank, c.expectedBank) << f;
      EXPECT_EQ(v.program, c.expectedProgram) << f;
    }
  }
}

class VoiceTable : public ::testing::Test {
 protected:
  VoiceTable() {
    enginetest::AddSyntheticLibraries(dbm_);
    table_.SetDBM(&dbm_);
  }
  void SetRows(std::initializer_list<UVoiceTableEntry> rows) {
    std::vector<UVoiceTableEntry> v(rows);
    const DSEUVoiceTable t{static_cast<std::int32_t>(v.size()), v.data()};
    table_.SetUVoiceTable(&t);
  }
  FakeDBM dbm_;
  CUVoiceTable table_;
};

TEST_F(VoiceTable, LoadMatchesHostRowsAndSharesModels) {
  SetRows({HostRow(0, 0, "SYNTH1"), HostRow(0, 1, "SYNTH1"), HostRow(0, 0, "SYNTH1"), HostRow(5, 5, "OTHER")});
  ASSERT_TRUE(table_.Load());
  const auto s = table_.Snapshot();
  ASSERT_EQ(s->GetEntryCount(), 4);  // the library and three matched rows ("OTHER" is ignored)
  EXPECT_EQ(s->GetVoiceLibraryCount(), 1);
  CDBSinger* singer = s->GetSingerAt(0);
  ASSERT_NE(singer, nullptr);
  EXPECT_EQ(s->FindSinger(0, 0), singer);
  EXPECT_EQ(s->FindSinger(0, 1), singer);
  EXPECT_EQ(s->FindSinger(5, 5), nullptr);
  EXPECT_EQ(s->FindSinger(-1, -1), nullptr);  // library entries have no address
  EXPECT_EQ(s->GetSingerAt(4), nullptr);
  EXPECT_EQ(s->FindVoiceLibraryIndex(u"SYNTH1"), 0);
  EXPECT_EQ(s->FindVoiceLibraryIndex(u"SYNTH"), -1);
  EXPECT_EQ(s->FindVoiceLibraryIndex(nullptr), -1);
  ASSERT_EQ(s->timbreModels.size(), 2u);  // (0,0) kept once
  EXPECT_FALSE(s->GetTimbreSlot(0, 0)->shared);
  EXPECT_TRUE(s->GetTimbreSlot(0, 1)->shared);
  EXPECT_EQ(s->GetTimbreSlot(0, 0)->model, s->GetTimbreSlot(0, 1)->model);
  EXPECT_EQ(s->GetTimbreModel(7, 7), s->GetTimbreModel(0, 0));  // the lowest entry
  UVoiceTableEntryV4 record{};
  EXPECT_TRUE(s->GetUVoiceRecord(0, 1, &record));
  EXPECT_EQ(record.programChange, 1);
  EXPECT_FALSE(s->GetUVoiceRecord(9, 9, &record));
  EXPECT_NE(s->FindExpressionSinger(0, 0), nullptr);
  EXPECT_EQ(s->FindExpressionSinger(0, 1), nullptr);
  ASSERT_NE(s->GetParams(), nullptr);
  char name[64] = {};
  EXPECT_EQ(s->GetParams()->FindName(name, sizeof name, 0, 0, 9, 0), 0u);
  EXPECT_STREQ(name, "Normal");
}

TEST_F(VoiceTable, ReloadMatchesNewRowsWithoutReopeningAndKeepsOldSnapshots) {
  SetRows({HostRow(0, 0, "SYNTH1")});
  ASSERT_TRUE(table_.Load());
  EXPECT_EQ(dbm_.iteratorsCreated(), 2);
  const auto first = table_.Snapshot();
  const CSynTimbreModel* model = first->GetTimbreModel(0, 0);
  SetRows({HostRow(2, 3, "SYNTH1")});
  ASSERT_TRUE(table_.Load());
  EXPECT_EQ(dbm_.iteratorsCreated(), 2);  // no library opened again
  const auto second = table_.Snapshot();
  EXPECT_EQ(second->FindSinger(0, 0), nullptr);
  EXPECT_EQ(second->FindSinger(2, 3), first->GetSingerAt(0));
  // The old snapshot still answers as it did: a static setting never frees what another
  // instance is rendering with.
  EXPECT_EQ(first->FindSinger(0, 0), first->GetSingerAt(0));
  EXPECT_EQ(first->GetTimbreModel(0, 0), model);
  EXPECT_EQ(model->EntryCount(), 2);
  // An empty host table: no timbre model at all.
  SetRows({});
  ASSERT_TRUE(table_.Load());
  EXPECT_EQ(table_.Snapshot()->GetTimbreModel(0, 0), nullptr);
}

TEST_F(VoiceTable, FailuresKeepThePublishedSnapshot) {
  FakeDBM none;
  CUVoiceTable empty;
  EXPECT_FALSE(empty.Load());  // no manager
  empty.SetDBM(&none);
  EXPECT_FALSE(empty.Load());  // no voice library
  EXPECT_EQ(empty.Snapshot()->GetEntryCount(), 0);
  FakeDBM noExpression;
  noExpression.AddVoiceLibrary("SYNTH1", enginetest::SyntheticLibraryFolder() + "/voice.ddb");
  empty.SetDBM(&noExpression);
  EXPECT_FALSE(empty.Load());  // no expression library
  EXPECT_FALSE(empty.IsLoaded());
  EXPECT_EQ(empty.Snapshot()->GetEntryCount(), 0);
}

// A library whose files cannot be read is left out beside a readable one, as if it were
// not installed: its host row finds no singer, the other library sings.
TEST(VoiceTableLibraries, UnreadableLibraryIsLeftOut) {
  FakeDBM dbm;
  dbm.AddVoiceLibrary("GONE", "/nonexistent/osmira/voice.ddb");
  enginetest::AddSyntheticLibraries(dbm);
  CUVoiceTable table;
  table.SetDBM(&dbm);
  const UVoiceTableEntry rows[2] = {HostRow(0, 0, "GONE"), HostRow(0, 1, "SYNTH1")};
  const DSEUVoiceTable host{2, rows};
  table.SetUVoiceTable(&host);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(table.Load());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("GONE left out: /nonexistent/osmira/voice.ddi"),
            std::string::npos);
  const auto s = table.Snapshot();
  EXPECT_EQ(s->FindVoiceLibraryIndex(u"GONE"), -1);
  EXPECT_EQ(s->FindVoiceLibraryIndex(u"SYNTH1"), 0);
  EXPECT_EQ(s->FindSinger(0, 0), nullptr);
  EXPECT_NE(s->FindSinger(0, 1), nullptr);
}

TEST_F(VoiceTable, LoadUVoiceAddsAMissingRow) {
  SetRows({HostRow(0, 0, "SYNTH1")});
  ASSERT_TRUE(table_.Load());
  dbm_.AddUVoice(4, 9, "SYNTH1");
  EXPECT_TRUE(table_.HasUVoice(4, 9));
  EXPECT_FALSE(table_.HasUVoice(4, 10));
  EXPECT_EQ(table_.LoadUVoice(4, 10), nullptr);
  CDBSinger* singer = table_.LoadUVoice(4, 9);
  ASSERT_NE(singer, nullptr);
  const auto s = table_.Snapshot();
  EXPECT_EQ(s->FindSinger(4, 9), singer);
  EXPECT_TRUE(s->GetTimbreSlot(4, 9)->shared);
  // A second instance asking for the same UVoice after the first added it gets the same
  // singer and adds no second row.
  EXPECT_EQ(table_.LoadUVoice(4, 9), singer);
  EXPECT_EQ(table_.Snapshot()->GetEntryCount(), s->GetEntryCount());
}

// The manager withdrawn while a UVoice is added (DOZTerminate clearing it under a caller
// whose mutex wait timed out): the addition goes on with the manager it started with.
TEST_F(VoiceTable, LoadUVoiceKeepsTheManagerItStartedWith) {
  SetRows({HostRow(0, 0, "SYNTH1")});
  ASSERT_TRUE(table_.Load());
  dbm_.AddUVoice(4, 9, "SYNTH1");
  dbm_.SetUVoiceQueryHook([this](std::int32_t, std::int32_t) { table_.SetDBM(nullptr); });
  CDBSinger* singer = table_.LoadUVoice(4, 9);
  dbm_.SetUVoiceQueryHook({});
  EXPECT_NE(singer, nullptr);
  EXPECT_EQ(table_.GetDBM(), nullptr);
  EXPECT_EQ(table_.LoadUVoice(4, 9), nullptr);  // a later addition finds no manager
}

// The first load reads the libraries, UVoices and expression library from the manager it
// started with, even when the manager is cleared part-way (a static setting whose wait for
// the engine mutex timed out while the engine terminates).
TEST_F(VoiceTable, LoadKeepsTheManagerItStartedWith) {
  SetRows({HostRow(0, 0, "SYNTH1")});
  dbm_.SetIteratorHook([this] { table_.SetDBM(nullptr); });
  const bool loaded = table_.Load();
  dbm_.SetIteratorHook({});
  EXPECT_TRUE(loaded);
  EXPECT_EQ(dbm_.iteratorsCreated(), 2);  // the library count, then the libraries
  EXPECT_NE(table_.Snapshot()->FindSinger(0, 0), nullptr);
  EXPECT_FALSE(table_.Load());  // a later load finds no manager
}

TEST(SplitSingerPath, DirectoryAndBaseName) {
  std::string d = "x", b = "y";
  CUVoiceTable::SplitSingerPath("C:\\voices\\SYNTH1\\voice.ddb", &d, &b);
  EXPECT_EQ(d, "C:/voices/SYNTH1");
  EXPECT_EQ(b, "voice");
  CUVoiceTable::SplitSingerPath("/a/b.c/name", &d, &b);
  EXPECT_EQ(d, "/a/b.c");
  EXPECT_EQ(b, "name");
  d = "keep";
  CUVoiceTable::SplitSingerPath(std::string(261, 'a'), &d, &b);
  EXPECT_EQ(d, "keep");
  CUVoiceTable::SplitSingerPath("", &d, &b);
  EXPECT_EQ(d, "keep");
}

// --- Timbre model on the synthetic singer -------------------------------------------------

class TimbreModel : public ::testing::Test {
 protected:
  enginetest::EngineRig rig_{false};
  const CSynTimbreModel& model() { return *rig_.table().Snapshot()->GetTimbreModel(0, 0); }
};

TEST_F(TimbreModel, EntriesAndAxes) {
  const CSynTimbreModel& m = model();
  EXPECT_FALSE(m.Unusable());
  ASSERT_EQ(m.EntryCount(), 2);  // the vowels a and i
  EXPECT_EQ(m.EntryOf(enginetest::Phoneme("a")), 0);
  EXPECT_EQ(m.EntryOf(enginetest::Phoneme("i")), 1);
  EXPECT_EQ(m.EntryOf(enginetest::Phoneme("s")), -1);
  EXPECT_EQ(m.PitchAxis(0), (std::vector<float>{-1200.0f, -700.0f, -200.0f}));
  EXPECT_EQ(m.DynamicsAxis(0), (std::vector<float>{0.4f, 0.8f}));
  // The expression library's model has a single entry and reports itself unusable.
  const CSynTimbreModel* expression = rig_.table().Snapshot()->expressionModel.get();
  ASSERT_NE(expression, nullptr);
  EXPECT_TRUE(expression->Unusable());
  EXPECT_LE(expression->EntryCount(), 1);
}

TEST_F(TimbreModel, LevelsInterpolateAndClampAtTheAxisEnds) {
  const CSynTimbreModel& m = model();
  const float f = 800.0f;
  const float low = m.LevelAt(0, -700.0f, 0.4f, f);
  const float high = m.LevelAt(0, -700.0f, 0.8f, f);
  EXPECT_GT(high, low);  // louder timbre frames carry stronger formants
  EXPECT_NEAR(m.LevelAt(0, -700.0f, 0.6f, f), 0.5f * (low + high), 1e-3);
  EXPECT_EQ(m.LevelAt(0, -700.0f, 2.0f, f), high);  // above the last value: weight 0
  EXPECT_EQ(m.LevelAt(0, 3000.0f, 0.8f, f), m.LevelAt(0, -200.0f, 0.8f, f));
  EXPECT_EQ(m.LevelAt(-1, -700.0f, 0.8f, f), 0.0f);
}

TEST_F(TimbreModel, VoicedCorrectionMovesResonancesByTheLevelDifference) {
  const CSynTimbreModel& m = model();
  NoteSpec spec;
  spec.part = rig_.Stationary("a", -700.0f);
  spec.first = enginetest::Phoneme("a");
  SynTimelineNote& note = rig_.Place(spec);
  SynFrameRecord record;
  record.note = &note;
  auto frameOf = [&] {
    auto f = std::make_unique<CSMSFrame>();
    SMSFrameRequest request;
    request.mask = FrameGroup(9) | FrameGroup(21) | FrameGroup(22) | kFrameSinusoidGroups;
    request.sinusoidCount = 2;
    request.resonanceCount = 1;
    request.excitationResonanceCount = 1;
    f->Allocate(request, 1);
    f->resonances[0]->Set(800.0, -10.0, 100.0);
    f->excitationResonances[0]->Set(300.0, -6.0, 200.0);
    f->frequencies[0] = 300.0f;
    f->magnitudes[0] = -20.0f;
    return f;
  };
  TimbreCorrectionState state;
  auto same = frameOf();
  m.ApplyPitchTimbre(*same, note.startFrame, record, spec.part->pitchKey, spec.part->dynamicsKey, true, true, state);
  EXPECT_NEAR(same->resonances[0]->gain, -10.0, 1e-4);  // target = source: no change
  EXPECT_EQ(state.sourcePitch, spec.part->pitchKey);
  EXPECT_EQ(state.firstEntry, 0);
  auto louder = frameOf();
  m.ApplyPitchTimbre(*louder, note.startFrame, record, -700.0f, 0.8f, true, false, state);
  const float d = m.LevelAt(0, -700.0f, 0.8f, 800.0f) - m.LevelAt(0, -700.0f, spec.part->dynamicsKey, 800.0f);
  EXPECT_NEAR(louder->resonances[0]->gain, -10.0 + d, 1e-3);
  EXPECT_EQ(louder->magnitudes[0], -20.0f);  // resonances carry the correction
  auto disabled = frameOf();
  m.ApplyPitchTimbre(*disabled, note.startFrame, record, -700.0f, 0.8f, false, true, state);
  EXPECT_EQ(disabled->resonances[0]->gain, -10.0);
}

TEST_F(TimbreModel, UnvoicedCorrectionIsLimited) {
  const CSynTimbreModel& m = model();
  NoteSpec spec;
  spec.part = rig_.Stationary("a", -700.0f);
  spec.first = enginetest::Phoneme("a");
  SynTimelineNote& note = rig_.Place(spec);
  SynFrameRecord record;
  record.note = &note;
  CSMSFrame frame;
  frame.AllocateBandArrays(1025, kFrameBandGroups, 1);
  for (int k = 0; k < 1025; ++k) {
    frame.bandLevels[k] = 1.0f;
    frame.bandPhases[k] = 1.0f;
  }
  TimbreCorrectionState none;  // nothing stored: no correction
  m.ApplyPitchTimbreUnvoiced(frame, 0, record, -700.0f, 0.8f, none);
  for (int k = 0; k < 1025; ++k) ASSERT_EQ(frame.bandLevels[k], 1.0f);
  TimbreCorrectionState state;
  state.firstEntry = 0;
  state.secondEntry = -2;
  state.sourcePitch = -FLT_MAX;  // taken from the part
  state.sourceDynamics = 10000.0f;
  m.ApplyPitchTimbreUnvoiced(frame, 0, record, 2400.0f, 0.8f, state);  // far above the grid
  const double df = 22050.0 / 1024.0;
  const int first = static_cast<int>(CentsToFrequency(spec.part->pitchKey) / df);
  for (int k = 0; k < first; ++k) ASSERT_EQ(frame.bandLevels[k], 1.0f) << k;  // below the first anchor
  for (int k = first; k < 1025; ++k) {
    const double limit = 10.0 + 5.0 * std::min(k * df / 1500.0, 1.0);
    const double db = 20.0 * std::log10(std::fabs(frame.bandLevels[k]));
    ASSERT_LE(std::fabs(db), limit + 1e-3) << k;
    ASSERT_EQ(frame.bandLevels[k], frame.bandPhases[k]);
  }
}

}  // namespace
