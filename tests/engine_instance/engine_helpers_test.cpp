// Small operations of the engine instance's state: the engine factor set from a byte, the
// count of a voice chunk's "vqm" entries, and the deletion of the growl processor.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine_rig.h"
#include "step/engine_state.h"
#include "voicedb/chunk.h"
#include "voicedb/chunk_array.h"
#include "voicedb/chunk_id.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_voice.h"

namespace {

using namespace enginetest;

TEST(EngineFactor, ByteBecomesHalfToOneAndAHalf) {
  // b / 256 + 0.5, worked out by hand, and the bounds for values outside a byte.
  struct Case {
    std::int32_t b;
    float factor;
  };
  const Case cases[] = {
      {0, 0.5f},      {1, 0.50390625f}, {64, 0.75f},   {128, 1.0f},  {192, 1.25f},
      {255, 1.49609375f}, {256, 1.5f},  {300, 1.5f},   {-1, 0.5f},   {-200, 0.5f},
  };
  SynEngineState st;
  EXPECT_EQ(st.engineFactor, 1.0f);  // until a byte sets it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    st.SetEngineFactor(c.b);
    EXPECT_EQ(st.engineFactor, c.factor);
  }
}

// A chunk array named `name` holding `children` plain chunks (owned).
std::unique_ptr<CChunkArray> Array(const char* name, int children) {
  auto a = std::make_unique<CChunkArray>(MakeChunkId("TEST"), 1, 4, 4);
  a->SetName(name);
  for (int i = 0; i < children; ++i) {
    auto* c = new CDummyChunk();
    c->SetName(i == 0 ? "GROWL" : "other");
    a->AddChild(c);
  }
  return a;
}

TEST(VQMEntries, CountOfTheVqmChild) {
  struct Case {
    const char* what;
    const char* childName;  // null: no child
    bool childIsArray;
    int entries;
    std::int32_t count;
  };
  const Case cases[] = {
      {"no vqm child", nullptr, true, 0, 0},
      {"another child only", "timbre", true, 3, 0},
      {"vqm not an array", "vqm", false, 0, 0},
      {"empty vqm", "vqm", true, 0, 0},
      {"one entry", "vqm", true, 1, 1},
      {"three entries", "vqm", true, 3, 3},
      {"upper-case name", "VQM", true, 2, 0},
  };
  EXPECT_EQ(CountVQMEntries(nullptr), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto voice = Array("voice", 0);
    if (c.childName != nullptr) {
      if (c.childIsArray) {
        voice->AddChild(Array(c.childName, c.entries).release());
      } else {
        auto* plain = new CDummyChunk();
        plain->SetName(c.childName);
        voice->AddChild(plain);
      }
    }
    EXPECT_EQ(CountVQMEntries(voice.get()), c.count);
  }
  // The synthetic singer's voice holds its growl unit "GROWL" as the one "vqm" entry.
  EngineRig rig(false);
  EXPECT_EQ(CountVQMEntries(rig.singer()->GetVoice()), 1);
}

TEST(GrowlProcessor, DeletedUntilTheNextStaticSetting) {
  EngineRig rig(false);
  SynEngineState& st = rig.engine().state();
  ASSERT_NE(st.vqm, nullptr);  // made, disabled, by the static setting
  st.DeleteVQMProcessor();
  EXPECT_EQ(st.vqm, nullptr);
  st.DeleteVQMProcessor();  // nothing left to delete
  EXPECT_EQ(st.vqm, nullptr);
  st.SwitchVQMProfiles(rig.singer());  // a voice selected without a processor
  EXPECT_EQ(st.vqm, nullptr);
  // Started without it, the instance sings (without growl).
  ASSERT_EQ(rig.engine().Start(), 0);
  rig.PlaceSustainedA(60);
  const std::vector<std::int16_t> samples = rig.Render(60);
  std::int64_t energy = 0;
  for (std::int16_t s : samples) energy += s < 0 ? -s : s;
  EXPECT_GT(energy, 0);
  ASSERT_EQ(rig.engine().Stop(), 0);
  // The next static setting makes a new one.
  SynEngineSetting setting;
  setting.synthesisMode = 1;
  ASSERT_EQ(rig.engine().ApplyStaticSetting(setting), 0);
  EXPECT_NE(st.vqm, nullptr);
}

}  // namespace
