// Parameter access by id: limits of plain values, time modes, file names and copying.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "params/syn_parameter_set.h"

namespace {

// Each case uses a fresh set, so a value left by one case cannot affect the next.
TEST(ParameterSet, PlainValuesAreLimitedOnWriting) {
  // The cases show the per-id limits. 247 keeps the largest power of two not above the value
  // within 4 .. 65536 (1000 gives 512, 3 gives 4). 245 truncates into 0 .. 12 (12.9 gives 12). 234
  // stays real in 1 .. 44100, so 22050.5 is kept. 251 truncates toward zero and saturates at the
  // int32 maximum. NaN lands on a fixed value per id: 4, 1 and 0.
  const struct {
    uint32_t id;
    float written;
    double stored;
  } cases[] = {
      {247, 1000, 512},     {247, 3, 4},          {247, 100000, 65536}, {247, 300, 256},
      {247, 4.5f, 4},       {247, 65535, 32768},  {245, 20, 12},        {245, 13, 12},
      {245, 12.9f, 12},     {245, 5.7f, 5},       {245, -1, 0},         {234, 0.5f, 1},
      {234, 50000, 44100},  {234, 22050.5f, 22050.5f}, {246, 0.5f, 1},  {246, 70, 64},
      {248, -1, 0},         {248, 60, 50},        {235, 150, 100},      {237, -5, 0},
      {243, 0.99f, 0},      {243, 1, 1},          {243, 7, 1},          {264, -2, 0},
      {250, -3, 0},         {250, 2.7f, 2},       {250, 1000, 255},     {251, 193.9f, 193},
      {251, -5.5f, -5},     {251, 3e9f, 2147483647.0}, {260, -1, 0},    {261, 2.5f, 2.5},
      {247, NAN, 4},        {246, NAN, 1},        {251, NAN, 0},
  };
  for (const auto& c : cases) {
    CSynParameterSet set;
    // 0 means the write was accepted even when the value had to be limited; refused ids return 1.
    EXPECT_EQ(set.SetValue(c.id, c.written, 0.0), 0) << c.id << " " << c.written;
    EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(static_cast<int32_t>(c.id), 0.0)),
                    static_cast<float>(c.stored))
        << c.id << " " << c.written;
  }
}

// Value access refuses these ids with 1, including 233 and 262, which SetString accepts as file
// names, and every id from 268 up.
TEST(ParameterSet, FileNameAndUnknownIdsAreRefusedByValueAccess) {
  CSynParameterSet set;
  for (uint32_t id : {233u, 241u, 242u, 253u, 255u, 259u, 262u, 268u, 300u, 0xFFFFFFFFu}) {
    EXPECT_EQ(set.SetValue(id, 1.0f, 0.0), 1) << id;
  }
  // GetValue reports a refused id as 1.0; -1 is checked because the read side takes a signed id.
  for (int32_t id : {233, 241, 262, 268, 300, -1}) EXPECT_EQ(set.GetValue(id, 0.0), 1.0) << id;
}

TEST(ParameterSet, EnvelopeValuesClampAndVfxKeyStoresItsMaximum) {
  CSynParameterSet set;
  EXPECT_EQ(set.SetValue(167, 5.0f, 0.5), 0);  // VFXKey, integer 0 .. 11
  EXPECT_EQ(set.GetValue(167, 0.5), 5.0);
  // 20 lies above VFXKey's 0 .. 11 range, so the maximum 11 is stored.
  set.SetValue(167, 20.0f, 0.5);
  EXPECT_EQ(set.GetValue(167, 0.5), 11.0);
  set.SetValue(167, 3.9f, 0.5);
  EXPECT_EQ(set.GetValue(167, 0.5), 3.0);  // integer values are truncated
  set.SetValue(1, -4.0f, 0.25);            // Amp, 0 .. 5
  // -4 lies below Amp's minimum, so it clamps to 0.
  EXPECT_EQ(set.GetValue(1, 0.25), 0.0);
}

TEST(ParameterSet, TimeModesChooseTheEnvelopePosition) {
  CSynParameterSet set;
  // Mode 2 with duration 2.0 maps a time t to t / 2.0 for envelopes that use it; the steps below
  // confirm the mapping or show an exception to it.
  set.SetTimeMode(2);
  set.SetDuration(2.0);
  // GetEnvelope hands out the set's own envelope, so later SetValue calls are visible through this
  // pointer.
  CThinEnvelope* ampSine = nullptr;
  set.GetEnvelope(2, &ampSine);
  // AmpSine at 1.0 s of 2.0 s is written at position 0.5.
  set.SetValue(2, 3.0f, 1.0);
  // Three points: the two default end points plus the one written at 0.5.
  EXPECT_EQ(ampSine->GetPointCount(), 3);
  EXPECT_FLOAT_EQ(ampSine->GetValue(0.5), 3.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(2, 1.0)), 3.0f);  // read at 0.5 too
  // AmpSineWeightShape1 (5) takes its time unchanged: 1.0 is its last point.
  CThinEnvelope* shape = nullptr;
  set.GetEnvelope(5, &shape);
  set.SetValue(5, 2.0f, 1.0);
  // Still two points, so the write at 1.0 replaced the existing end point instead of adding one.
  EXPECT_EQ(shape->GetPointCount(), 2);
  EXPECT_FLOAT_EQ(shape->GetValue(1.0), 2.0f);
  EXPECT_FLOAT_EQ(shape->GetValue(0.0), 1.0f);
  // HybSynchronizeTime (30): read unchanged, but written through the time mode.
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(30, 1.0)), 1.0f);  // the ramp at 1.0
  set.SetValue(30, 0.9f, 1.0);                                      // written at 0.5
  CThinEnvelope* sync = nullptr;
  set.GetEnvelope(30, &sync);
  // 0.9 sits at 0.5 while the ramp's end at 1.0 is untouched, so the write used the halved time.
  EXPECT_FLOAT_EQ(sync->GetValue(0.5), 0.9f);
  EXPECT_FLOAT_EQ(sync->GetValue(1.0), 1.0f);
  // The all-points time is never divided.
  set.SetValue(1, 4.0f, CSynParameterSet::kAllPointsTime);
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(1, 0.0)), 4.0f);
  // The same value at 0.0 and at 2.0 shows every point of Amp now holds 4.
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(1, 2.0)), 4.0f);
  // Sampled envelopes take their sample index unchanged.
  set.SetValue(14, 7.0f, 10.0);
  CThinEnvelope* list = nullptr;
  set.GetEnvelope(14, &list);
  // Index 10 holds the new value while index 5 keeps the default 1, so 10.0 was used as a sample
  // index, not halved to 5.
  EXPECT_FLOAT_EQ(list->GetSamples()[10], 7.0f);
  EXPECT_FLOAT_EQ(list->GetSamples()[5], 1.0f);
  // A duration of 0 leaves times unscaled.
  set.SetDuration(0.0);
  // Id 62 is a 0-to-1 ramp, so reading 0.25 back shows the time reached the envelope unscaled.
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(62, 0.25)), 0.25f);

  // Mode 1 reads every non-sampled envelope at time 0.
  set.SetTimeMode(1);
  // Id 187 is also a 0-to-1 ramp, so 0 here is its value at time 0, not at 0.75.
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(187, 0.75)), 0.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(62, 0.75)), 0.75f);  // time-taking
  set.SetValue(9, 2.5f, 0.75);  // AmpSpec written at time 0
  CThinEnvelope* ampSpec = nullptr;
  set.GetEnvelope(9, &ampSpec);
  EXPECT_FLOAT_EQ(ampSpec->GetValue(0.0), 2.5f);
  // Only the start point changed; the end point keeps its default of 1.
  EXPECT_FLOAT_EQ(ampSpec->GetValue(1.0), 1.0f);
  // Other modes take times unchanged.
  set.SetTimeMode(3);
  EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(187, 0.75)), 0.75f);
}

// The pointer starts non-null so both outcomes show: success writes an envelope, and id 233, the
// first past the envelopes, returns 1 and clears it.
TEST(ParameterSet, GetEnvelopeRange) {
  CSynParameterSet set;
  CThinEnvelope* e = reinterpret_cast<CThinEnvelope*>(&set);
  EXPECT_EQ(set.GetEnvelope(232, &e), 0);
  EXPECT_NE(e, nullptr);
  EXPECT_EQ(set.GetEnvelope(233, &e), 1);
  EXPECT_EQ(e, nullptr);
}

// GetString returns 2 for a file name that holds no text and 1 for an id that is not a file name;
// in both cases out is left alone.
TEST(ParameterSet, FileNames) {
  CSynParameterSet set;
  char* out = reinterpret_cast<char*>(&set);
  char* const untouched = out;
  EXPECT_EQ(set.GetString(241, &out), 2);  // never set
  EXPECT_EQ(set.GetString(234, &out), 1);  // not a file name
  EXPECT_EQ(out, untouched);

  // 249 characters are accepted and 250 are refused, and the refused write keeps the earlier text.
  const std::string longest(249, 'a');
  EXPECT_EQ(set.SetString(262, longest.c_str()), 0);
  EXPECT_EQ(set.SetString(262, std::string(250, 'b').c_str()), 1);
  EXPECT_EQ(set.SetString(234, "x"), 1);
  EXPECT_EQ(set.SetString(241, nullptr), 1);
  ASSERT_EQ(set.GetString(262, &out), 0);
  // GetString hands back a copy that the caller owns, released here through unique_ptr<char[]>.
  std::unique_ptr<char[]> owned(out);
  EXPECT_EQ(std::string(out), longest);  // the refused text left the old one
  EXPECT_STREQ(set.StringView(262), longest.c_str());
  EXPECT_EQ(set.StringView(234), nullptr);
  set.SetString(262, "");
  // Setting the empty text makes the name read as never set again, and value access to it still
  // gives 1.0.
  EXPECT_EQ(set.GetString(262, &out), 2);
  EXPECT_EQ(set.GetValue(262, 0.0), 1.0);
}

// Time mode, duration, file names, plain values, envelope points and samples all reach the target.
// Ids 263 .. 267, set to 1 on the source, read 0 there.
TEST(ParameterSet, CopyToCopiesAllButTheLastFiveSwitches) {
  CSynParameterSet source;
  source.SetTimeMode(2);
  source.SetDuration(4.0);
  source.SetString(233, "out.wav");
  source.SetValue(247, 1024, 0.0);
  source.SetValue(261, 3.5f, 0.0);
  source.SetValue(2, 4.0f, CSynParameterSet::kAllPointsTime);
  source.SetValue(14, 9.0f, 3.0);
  for (uint32_t id = 263; id <= 267; ++id) source.SetValue(id, 1.0f, 0.0);

  CSynParameterSet target;
  EXPECT_EQ(source.CopyTo(&target), 0);
  EXPECT_EQ(target.TimeMode(), 2);
  EXPECT_EQ(target.Duration(), 4.0);
  EXPECT_STREQ(target.StringView(233), "out.wav");
  EXPECT_EQ(target.GetValue(247, 0.0), 1024.0);
  EXPECT_EQ(target.GetValue(261, 0.0), 3.5);
  EXPECT_EQ(target.GetValue(2, 1.0), 4.0);
  EXPECT_EQ(target.GetValue(14, 3.0), 9.0);
  for (int32_t id = 263; id <= 267; ++id) EXPECT_EQ(target.GetValue(id, 0.0), 0.0) << id;
  // Copying to null or onto itself returns 0 and leaves the source as it was.
  EXPECT_EQ(source.CopyTo(nullptr), 0);
  EXPECT_EQ(source.CopyTo(&source), 0);
  EXPECT_EQ(source.GetValue(2, 1.0), 4.0);

  // SetDefaults brings everything back, time mode and duration excepted.
  target.SetDefaults();
  // Values return to the PlainDefaults numbers: frame size 256, envelope 2 at 1, sample 3 at 1 and
  // an empty output file name.
  EXPECT_EQ(target.GetValue(247, 0.0), 256.0);
  EXPECT_EQ(target.GetValue(2, 0.5), 1.0);
  EXPECT_EQ(target.GetValue(14, 3.0), 1.0);
  EXPECT_EQ(target.StringView(233)[0], '\0');
  EXPECT_EQ(target.TimeMode(), 2);
}

}  // namespace
