// Effect presets: the table, applying presets and reading preset items.
#include <gtest/gtest.h>

#include <cmath>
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

// The timbre mappings of "Comic" and "Alien" are designed (see the preset table's
// comment); applying each must give the designed curve, point by point.
TEST(VfxPresets, ComicAndAlienTimbreMappingsFollowTheirDesigns) {
  CSynParameterSet set;
  CThinEnvelope* timbre = nullptr;
  set.GetEnvelope(187, &timbre);
  auto points = [&] {
    std::vector<std::pair<double, float>> out;
    for (int32_t i = 0; i < timbre->GetPointCount(); ++i) {
      double x = 0.0;
      float y = 0.0f;
      timbre->GetPoint(i, &x, &y);
      out.emplace_back(x, y);
    }
    return out;
  };

  ASSERT_EQ(set.ApplyVfxPreset("Comic"), 0);
  const auto comic = points();
  ASSERT_EQ(comic.size(), 16u);
  const double k = 1.296075, knee = 0.5 / k;
  for (size_t i = 0; i < comic.size(); ++i) {
    const double x = comic[i].first;
    const double designed = x <= 0.5 ? x / k : knee + (x - 0.5) * (1.0 - knee) / 0.5;
    EXPECT_NEAR(comic[i].second, designed, 2e-6) << "x " << x;
    if (i > 0) {
      EXPECT_GT(comic[i].second, comic[i - 1].second);  // monotonic
    }
    if (x > 0.0 && x < 1.0) {
      EXPECT_LT(comic[i].second, x);  // formants raised
    }
  }
  EXPECT_EQ(comic.front().second, 0.0f);
  EXPECT_EQ(comic.back().second, 1.0f);
  // Between the points the mapping interpolates: a quarter of the band reads 0.19289.
  EXPECT_NEAR(timbre->GetValue(0.25), 0.25 / k, 2e-6);

  ASSERT_EQ(set.ApplyVfxPreset("Alien"), 0);
  const auto alien = points();
  ASSERT_EQ(alien.size(), 14u);
  int falls = 0;
  for (size_t i = 0; i < alien.size(); ++i) {
    const double x = alien[i].first;
    EXPECT_NEAR(x, static_cast<double>(i) / 13.0, 2e-6);
    const double designed = i == 0 ? 0.0 : (i == 13 ? 1.0 : x + 0.1 * std::sin(4.0 * M_PI * x));
    EXPECT_NEAR(alien[i].second, designed, 2e-6) << "x " << x;
    if (i > 0 && alien[i].second < alien[i - 1].second) ++falls;
  }
  EXPECT_EQ(falls, 2);  // folds back twice
  // The shape filter's two pairs are not read: flat at 1.
  CThinEnvelope* shape = nullptr;
  set.GetEnvelope(103, &shape);
  EXPECT_FLOAT_EQ(shape->GetValue(0.5), 1.0f);

  // Back to the identity.
  ASSERT_EQ(set.ApplyVfxPreset("Bypass"), 0);
  EXPECT_EQ(points().size(), 2u);
  EXPECT_FLOAT_EQ(timbre->GetValue(0.3), 0.3f);
}

}  // namespace
