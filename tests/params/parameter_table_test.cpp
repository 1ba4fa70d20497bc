// The parameter table: structure, names and ids, and a spot-check list typed by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "params/syn_parameter_set.h"
#include "params/syn_parameter_table.h"

namespace {

// Every id below kSynParameterCount needs a name whose lookup gives the same id back. A duplicate
// name would shrink the set below 268.
TEST(ParameterTable, HoldsTwoHundredSixtyEightUniqueNamesInIdOrder) {
  std::set<std::string> names;
  for (int32_t id = 0; id < kSynParameterCount; ++id) {
    const char* name = SynParameterName(id);
    ASSERT_NE(name, nullptr) << id;
    names.insert(name);
    EXPECT_EQ(FindSynParameterId(name), id) << name;
  }
  EXPECT_EQ(names.size(), 268u);
  EXPECT_STREQ(SynParameterName(0), "Type");
  EXPECT_STREQ(SynParameterName(232), "VFXVoice4_Loudness");
  EXPECT_STREQ(SynParameterName(233), "OutputSoundFile");
  EXPECT_STREQ(SynParameterName(267), "ChoirSynthesis");
  // Ids just past either end return null.
  EXPECT_EQ(SynParameterName(268), nullptr);
  EXPECT_EQ(SynParameterName(-1), nullptr);
  EXPECT_EQ(FindSynParameterId("NoSuchParameter"), -1);
  // Lookup is case sensitive: the lowercase form of an existing name is not found.
  EXPECT_EQ(FindSynParameterId("type"), -1);
  // A null name gives -1, the same as an unknown one.
  EXPECT_EQ(FindSynParameterId(nullptr), -1);
  // The enumeration and the table agree.
  EXPECT_EQ(ToId(SynParameterId::FrameSize), 247);
  EXPECT_STREQ(SynParameterName(ToId(SynParameterId::Harmonizer4PhaseAlignUseAnalysis)),
               "Harmonizer4PhaseAlignUseAnalysis");
  EXPECT_STREQ(SynParameterName(ToId(SynParameterId::VFXVoice3_TimbreMapping)), "VFXVoice3_TimbreMapping");
}

// Envelope parameters, typed from the parameter documentation: id, name, integer values,
// min, max, default. Integer values use step interpolation, real values linear.
struct EnvelopeRow {
  int32_t id;
  const char* name;
  // True for integer-valued parameters; the test then expects value mode and interpolation to be
  // 2, and 1 for real ones.
  bool integer;
  // Limits and default are compared with float tolerance, so values such as 6.2831855f need only
  // match to float precision.
  float min, max, def;
};
// A sample of envelope rows that skips the sampled lists, band tables, ramps and the other
// departures tested separately.
constexpr EnvelopeRow kEnvelopeRows[] = {
    {0, "Type", true, 0, 7, 7},
    {1, "Amp", false, 0, 5, 1},
    {4, "AmpSineWeight", false, -10, 10, 0},
    {19, "FreqSineStretch", false, -0.99f, 5, 0},
    {20, "FreqSineShift", false, -10000, 10000, 0},
    {28, "HybridizeEnv", true, 0, 1, 1},
    {44, "AttSineUsePitch", true, 0, 1, 0},
    {45, "AttSinePitch", false, 0, 20000, 0},
    {50, "AttSineAmp", false, -200, 0, -30},
    {60, "AttSineShapeExpCompNewCenter", false, 0, 22050, 2500},
    {66, "Enhance", true, 0, 2000, 0},
    {74, "Hoarseness", false, -50, 0, 0},
    {76, "PhaseAlignUseAnalysis", true, 0, 2, 1},
    {77, "PhaseAlignRandomDeviation", false, 0, 6.2831855f, 0.78539819f},
    {81, "PhaseAlignLeftPhase", false, 0, 6.2831855f, 3.1415927f},
    {84, "PhaseAlignRightDeviationFactor", false, 0, 10, 0.5f},
    {108, "TimeStretch", false, 0.0001f, 1000, 1},
    {110, "TimeStretchSpecPeakThreshold", false, -200, 0, -100},
    {111, "TimeStretchSpecPeakFreqCut", false, 0, 22050, 22050},
    {115, "TimeStretchSpecPeakContinuationDeviation", false, 0, 100, 40},
    {127, "TimeStretchSpecKeepPhaseMaxPhaseDiffForStablePeak", false, 0, 3.1415927f, 1.0471976f},
    {129, "TimeStretchSpecKeepPhaseMinAmpDeltaForStablePeak", false, -100, 0, -5},
    {140, "EpRArticulationDuration", false, 0, 100, 0.14f},
    {148, "VFXVibratoDepth", false, 0, 1, 0.04f},
    {149, "VFXVibratoFreq", false, 0, 20, 0.49f},
    {150, "VFXVibratoTremolo", false, 0, 9, 1.6f},
    {167, "VFXKey", true, 0, 11, 0},
    {168, "VFXChord", true, 0, 20, 0},
    {174, "VFXFormantTransform_HighCutOff", false, 0, 22050, 6850},
    {184, "VFXLeadVoice_PitchTransposition", false, 0.1f, 128, 1},
    {186, "VFXLeadVoice_Delay", false, 0, 0.5f, 0.5f},
    {191, "VFXLeadVoice_Note", true, 0, 127, 0},
    {194, "VFXVoice1_PitchTransposition", false, 0.1f, 10, 1},
    {201, "VFXVoice1_Note", true, -1, 127, 0},
    {226, "VFXVoice4_Delay", false, 0, 0.5f, 0.5f},
    {232, "VFXVoice4_Loudness", false, 0, 1, 1},
};

// Each listed row must be a kind-3 envelope with exactly the two default points. Reading it at
// 0.3, between those points, must give the default.
TEST(ParameterTable, EnvelopeSpotChecksAfterDefaults) {
  CSynParameterSet set;
  for (const EnvelopeRow& row : kEnvelopeRows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(SynParameterName(row.id), row.name);
    CThinEnvelope* envelope = nullptr;
    // ASSERT stops at the first id that yields no envelope, because the next lines dereference the
    // pointer.
    ASSERT_EQ(set.GetEnvelope(row.id, &envelope), 0);
    EXPECT_EQ(envelope->GetKind(), 3);
    // Value mode and interpolation share codes: 2 for integer or step, 1 for real or linear.
    EXPECT_EQ(envelope->GetValueMode(), row.integer ? 2 : 1);
    EXPECT_EQ(envelope->GetInterpolation(), row.integer ? 2 : 1);
    EXPECT_FLOAT_EQ(envelope->GetMinValue(), row.min);
    EXPECT_FLOAT_EQ(envelope->GetMaxValue(), row.max);
    EXPECT_FLOAT_EQ(envelope->GetDefaultValue(), row.def);
    EXPECT_EQ(envelope->GetPointCount(), 2);
    EXPECT_FLOAT_EQ(static_cast<float>(set.GetValue(row.id, 0.3)), row.def);
  }
}

TEST(ParameterTable, EnvelopesThatDepartFromThePattern) {
  CSynParameterSet set;
  CThinEnvelope* e = nullptr;
  // Sampled lists.
  set.GetEnvelope(14, &e);
  // Kind 2 marks a sampled list; id 14 holds 400 samples with a maximum of 1000.
  EXPECT_EQ(e->GetKind(), 2);
  EXPECT_EQ(e->GetSampleCount(), 400);
  EXPECT_FLOAT_EQ(e->GetMaxValue(), 1000.0f);
  set.GetEnvelope(21, &e);
  EXPECT_FLOAT_EQ(e->GetMinValue(), -1000.0f);
  // Band tables.
  const float cut[4] = {250, 600, 1500, 22050};
  for (int i = 0; i < 4; ++i) {
    // For band tables the time argument is a band index 0 .. 3, so ids 132 to 134 each give one
    // value per band.
    EXPECT_FLOAT_EQ(set.GetValue(132, i), cut[i]) << i;
    EXPECT_FLOAT_EQ(set.GetValue(133, i), 1.0f) << i;
    EXPECT_FLOAT_EQ(set.GetValue(134, i), 4.0f) << i;
  }
  // Mapping ramps: 0 at time 0 to 1 at time 1.
  for (int32_t id : {30, 62, 143, 187, 197, 207, 217, 227}) {
    EXPECT_FLOAT_EQ(set.GetValue(id, 0.5), 0.5f) << id;
    EXPECT_FLOAT_EQ(set.GetValue(id, 1.0), 1.0f) << id;
  }
  // Id 103 reads 0 at the midpoint and has limits of -100 .. 50, unlike the ramps above.
  EXPECT_FLOAT_EQ(set.GetValue(103, 0.5), 0.0f);
  set.GetEnvelope(103, &e);
  EXPECT_FLOAT_EQ(e->GetMinValue(), -100.0f);
  EXPECT_FLOAT_EQ(e->GetMaxValue(), 50.0f);
  // Integer values with linear interpolation; real values with step interpolation.
  set.GetEnvelope(114, &e);
  // Id 114 is integer-valued yet linear with default 2. Id 121 is real-valued yet stepped with
  // default 2500, the reverse of the rule above kEnvelopeRows.
  EXPECT_EQ(e->GetValueMode(), 2);
  EXPECT_EQ(e->GetInterpolation(), 1);
  EXPECT_FLOAT_EQ(e->GetDefaultValue(), 2.0f);
  set.GetEnvelope(121, &e);
  EXPECT_EQ(e->GetValueMode(), 1);
  EXPECT_EQ(e->GetInterpolation(), 2);
  EXPECT_FLOAT_EQ(e->GetDefaultValue(), 2500.0f);
  // The five Harmonizer4 parameters stay unconfigured and read 0.
  for (int32_t id = 158; id <= 162; ++id) {
    set.GetEnvelope(id, &e);
    // Kind 0 marks an unconfigured envelope, which reads 0 at any time.
    EXPECT_EQ(e->GetKind(), 0) << id;
    EXPECT_EQ(set.GetValue(id, 0.5), 0.0) << id;
  }
  EXPECT_EQ(set.GetValue(3, 0.77), 1.0);  // AmpSineWeightBypass reads 1 at any time
}

// Ids from 234 up are plain values; each row gives what a fresh set reads at time 0.
TEST(ParameterTable, PlainDefaults) {
  CSynParameterSet set;
  const struct {
    int32_t id;
    double value;
  } rows[] = {{234, 44100}, {235, 0},   {237, 1000}, {239, 1000}, {240, 0},   {243, 0},
              {245, 11},    {246, 2.0}, {247, 256},  {248, 50},   {249, 1},   {250, 1},
              {251, 193},   {256, 1},   {257, 1},    {258, 1},    {260, 0},   {261, 0},
              {264, 0},     {267, 0}};
  for (const auto& row : rows) EXPECT_EQ(set.GetValue(row.id, 0.0), row.value) << row.id;
  // HalfRate reads 22050, half the 44100 default of id 234.
  EXPECT_EQ(set.HalfRate(), 22050.0f);
  // A fresh set starts in time mode 3, which takes times unchanged, with duration 0, which leaves
  // times unscaled.
  EXPECT_EQ(set.TimeMode(), 3);
  EXPECT_EQ(set.Duration(), 0.0);
}

}  // namespace
