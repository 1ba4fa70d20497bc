// Effect presets: the table, applying presets and reading preset items.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "params/syn_parameter_set.h"
#include "params/vfx_presets.h"

namespace {

TEST(VfxPresets, TableListsSeventeenNamesThenNull) {
  const std::vector<std::string> expected = {
      "Alien",        "Bypass",       "Comic",        "Female2Male1", "Female2Male2", "Female2Male3",
      "Human2Child1", "Human2Child2", "Human2Child3", "Human2Old1",   "Human2Old2",   "Human2Old3",
      "Male2Female1", "Male2Female2", "Male2Female3", "Ogre",         "Robot"};
  const SynVfxPreset* table = SynVfxPresetTable();
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_NE(table[i].name, nullptr);
    EXPECT_EQ(table[i].name, expected[i]);
    EXPECT_NE(table[i].text, nullptr);
  }
  EXPECT_EQ(table[17].name, nullptr);
}

TEST(VfxPresets, BypassKeepsTheIdentityMappingAndUnknownNamesFail) {
  CSynParameterSet set;
  set.SetValue(187, 0.2f, 0.5);  // disturb the timbre mapping
  EXPECT_EQ(set.ApplyVfxPreset("Bypass"), 0);
  CThinEnvelope* timbre = nullptr;
  set.GetEnvelope(187, &timbre);
  EXPECT_EQ(timbre->GetPointCount(), 2);
  EXPECT_FLOAT_EQ(timbre->GetValue(0.25), 0.25f);
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(166, 0.0)), 1.0f);   // VFXSynthUnvoiced
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(185, 0.0)), 0.8f);   // VFXLeadVoice_Gain
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(188, 0.9)), 0.5f);   // VFXLeadVoice_Panning
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(184, 0.0)), 1.0f);   // pitch transposition
  CThinEnvelope* shape = nullptr;
  set.GetEnvelope(103, &shape);
  EXPECT_FLOAT_EQ(shape->GetValue(0.5), 1.0f);  // the shape filter is flat at 1

  CSynParameterSet other;
  other.SetValue(185, 3.0f, CSynParameterSet::kAllPointsTime);
  EXPECT_EQ(other.ApplyVfxPreset("bypass"), 3);
  EXPECT_EQ(other.ApplyVfxPreset(""), 3);
  EXPECT_EQ(other.ApplyVfxPreset(nullptr), 3);
  EXPECT_FLOAT_EQ(static_cast<float>(other.GetValue(185, 0.0)), 3.0f);  // unchanged
}

TEST(VfxPresets, AlienAndComicWriteTheirValuesClamped) {
  CSynParameterSet set;
  ASSERT_EQ(set.ApplyVfxPreset("Alien"), 0);
  // Integer keys 1 .. 8 in order, each clamped to its parameter's range.
  const struct {
    int32_t id;
    double value;
  } integers[] = {{183, 1}, {190, 2}, {169, 1}, {168, 4}, {146, 1}, {147, 1}, {191, 7}, {167, 8}};
  for (const auto& row : integers) EXPECT_EQ(set.GetValue(row.id, 0.5), row.value) << row.id;
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(181, 0.0)), 1.0f);        // VFXAlien
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(149, 0.0)), 0.367347f);   // vibrato frequency
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(150, 0.0)), 0.816327f);   // tremolo
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(184, 0.0)), 0.905724f);
  ASSERT_EQ(set.ApplyVfxPreset("Comic"), 0);
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(184, 0.0)), 1.296075f);
  EXPECT_EQ(set.GetValue(183, 0.0), 0.0);
  ASSERT_EQ(set.ApplyVfxPreset("Robot"), 0);  // defined as Bypass
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(184, 0.0)), 1.0f);
}

TEST(VfxPresets, ReadingItemsLeavesValuesOnMismatch) {
  SynPresetWords words("VFXKey : 7   VFXOther : 3  VFXKey - 5  VFXKey : x  VFXAlien : 0.25");
  int32_t integer = -1;
  CSynParameterSet::ReadPresetInt("VFXKey", words, &integer);
  EXPECT_EQ(integer, 7);
  CSynParameterSet::ReadPresetInt("VFXKey", words, &integer);  // wrong key: one word read
  EXPECT_EQ(integer, 7);
  std::string_view word;
  ASSERT_TRUE(words.Next(&word));
  EXPECT_EQ(word, ":");
  ASSERT_TRUE(words.Next(&word));
  EXPECT_EQ(word, "3");
  CSynParameterSet::ReadPresetInt("VFXKey", words, &integer);  // no colon: two words read
  EXPECT_EQ(integer, 7);
  ASSERT_TRUE(words.Next(&word));
  EXPECT_EQ(word, "5");
  CSynParameterSet::ReadPresetInt("VFXKey", words, &integer);  // value not a number
  EXPECT_EQ(integer, 7);
  float real = 0.0f;
  EXPECT_EQ(CSynParameterSet::ReadPresetFloat("VFXAlien", words, &real), 0);
  EXPECT_FLOAT_EQ(real, 0.25f);
  EXPECT_TRUE(words.AtEnd());
  EXPECT_FALSE(words.Next(&word));
  CSynParameterSet::ReadPresetFloat("VFXAlien", words, &real);  // at the end: unchanged
  EXPECT_FLOAT_EQ(real, 0.25f);
}

}  // namespace
