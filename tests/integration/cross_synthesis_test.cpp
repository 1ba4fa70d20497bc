// Cross-synthesis end to end, over the installation the voice library builder lays out: the
// voice database manager lists the second singer, the cross-synthesis group naming both
// singers and the UVoice that sings the first with the second as its partner; the engine,
// given the manager's UVoices as a host gives them (one V4 row per UVoice, both parameter
// sets), blends the second singer in. A held [a] is measured with the test's own
// estimators: the first two formants by a peak pick on the harmonics' levels (each found
// by a direct DFT), the level as RMS in dB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "osmira/doz_records.h"
#include "osmira/osmira.h"
#include "real_installation.h"
#include "score_writer/score_writer.h"

namespace integration {
namespace {

using apitest::Narrow;
using apitest::Wide;
using namespace Osmira4;
using scorewriter::ScoreNote;
using scorewriter::ScoreWriter;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;
constexpr std::uint8_t kMixCurve = 0x36;    // group 0x55 selector: the second voice's share
constexpr std::uint8_t kGrowlCurve = 0x37;  // group 0x55 selector: the growl amount
// The held note: [a], 2 s from 0.3 s, measured from 0.6 s into the note, where both
// singers hold the vowel. The formants are measured on A2 (110 Hz, an octave below the
// singers' lowest recordings: harmonics close enough to follow the envelope), the growl
// on A3 (220 Hz, the pitch the growl was recorded at).
constexpr std::int32_t kA2 = 45, kA3 = 57;
constexpr double kNoteStartMs = 300.0, kNoteMs = 2000.0;
constexpr std::size_t kWindowStart = static_cast<std::size_t>((kNoteStartMs + 600.0) * kRate / 1000.0);
constexpr std::size_t kWindow = 16384;

// The second voice's level in dB for a volume v, computed here from its definition:
// 24 dB x round(v x 127.5 / 127) / 128.
double VolumeDb(int v) { return 24.0 * std::round(v * 127.5 / 127.0) / 128.0; }

// Magnitude of the Hann-windowed samples at frequency f (a direct DFT).
double Magnitude(const std::vector<std::int16_t>& x, std::size_t start, std::size_t n, double f) {
  double re = 0.0, im = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / (n - 1));
    const double a = 2.0 * kPi * f * i / kRate;
    re += w * x[start + i] * std::cos(a);
    im -= w * x[start + i] * std::sin(a);
  }
  return std::hypot(re, im);
}

struct Formants {
  double f1 = 0.0, f2 = 0.0;
};

// The formant in [lo, hi): the strongest harmonic there, moved by a parabola through the
// dB levels of it and its two neighbours.
double PeakBetween(const std::vector<double>& db, double f0, double lo, double hi) {
  std::size_t best = 0;
  for (std::size_t k = 1; k + 1 < db.size(); ++k) {
    const double f = (k + 1) * f0;
    if (f >= lo && f < hi && (best == 0 || db[k] > db[best])) best = k;
  }
  if (best == 0) return 0.0;
  const double a = db[best - 1], b = db[best], c = db[best + 1];
  const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
  return (best + 1 + shift) * f0;
}

double Hz(std::int32_t noteNumber) { return 440.0 * std::pow(2.0, (noteNumber - 69) / 12.0); }

// The first two formants of the vowel held on A2: each harmonic's level is the strongest
// DFT magnitude within 3 % of k x 110 Hz.
Formants MeasureFormants(const std::vector<std::int16_t>& x) {
  const double f0 = Hz(kA2);
  std::vector<double> db;
  for (int k = 1; k * f0 <= 2400.0; ++k) {
    double best = 0.0;
    for (double f = k * f0 * 0.97; f <= k * f0 * 1.03; f += 1.0) {
      best = std::max(best, Magnitude(x, kWindowStart, kWindow, f));
    }
    db.push_back(20.0 * std::log10(best + 1e-9));
  }
  return {PeakBetween(db, f0, 500.0, 1050.0), PeakBetween(db, f0, 1050.0, 1800.0)};
}

// The energy halfway and a quarter of the way between the harmonics below 3 kHz of the
// vowel held on A3, over that at the harmonics (dB).
double BetweenHarmonicsDb(const std::vector<std::int16_t>& x) {
  const double f0 = Hz(kA3);
  double on = 0.0, between = 0.0;
  for (int k = 1; k * f0 < 3000.0; ++k) {
    on += std::pow(Magnitude(x, kWindowStart, kWindow, k * f0), 2.0);
    for (double d : {0.25, 0.5, 0.75}) between += std::pow(Magnitude(x, kWindowStart, kWindow, (k + d) * f0), 2.0);
  }
  return 10.0 * std::log10(between / on);
}

double RmsDb(const std::vector<std::int16_t>& x) {
  double sum = 0.0;
  for (std::size_t i = kWindowStart; i < kWindowStart + kWindow; ++i) sum += double(x[i]) * x[i];
  return 10.0 * std::log10(sum / kWindow + 1e-12);
}

std::string IdOf(const char16_t* field) { return Narrow(reinterpret_cast<const platform::wchar*>(field)); }

template <std::size_t N>
void CopyId(const platform::wchar* id, char16_t (&field)[N]) {
  std::size_t i = 0;
  for (; id[i] != 0 && i + 1 < N; ++i) field[i] = static_cast<char16_t>(id[i]);
  field[i] = 0;
}

class CrossSynthesis : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = MissingFromBuild();
    if (!missing.empty()) GTEST_SKIP() << missing << " is not built";
    const std::string builder = std::string(OSMIRA_BINARY_DIR) + "/bin/voicelib_builder";
    if (!std::filesystem::exists(builder)) GTEST_SKIP() << "voicelib_builder is not built";
    install_ = std::make_unique<RealInstallation>();
    ASSERT_EQ(std::system((builder + " " + install_->Runtime() + " >/dev/null").c_str()), 0);
    install_->Harness().LoadApi();
    loaded_ = true;
    ASSERT_EQ(install_->Harness().Initialize(), 0u);
    osmira_ = install_->Harness().CreateOsmira();
    ASSERT_NE(osmira_, nullptr);
    dbm_ = osmira_->GetDBMModule2()->CreateDBM2();
    ASSERT_NE(dbm_, nullptr);
    // The manager's UVoices as a host hands them to the engine.
    IUVoiceIter* it = dbm_->CreateUVoiceIterator();
    ASSERT_NE(it, nullptr);
    while (IUVoice* item = it->Next()) {
      auto* u = static_cast<IUVoice2*>(item);
      UVoiceTableEntryV4 row{};
      row.bankSelect = u->GetBankSelect();
      row.programChange = u->GetProgramChange();
      for (std::uint32_t i = 0; i < 5; ++i) row.parameters[i] = u->GetParameter(i);
      for (std::uint32_t i = 0; i < 6; ++i) row.secondaryParameters[i] = u->GetParameter2(i);
      CopyId(u->GetVoiceLibID(), row.voiceLibraryId);
      CopyId(u->GetSecondaryVoiceLibID(), row.secondaryVoiceLibraryId);
      rows_.push_back(row);
      names_.push_back(Narrow(u->GetName()));
    }
    it->Release();
  }
  void TearDown() override {
    if (dbm_) dbm_->Release();
    if (osmira_) osmira_->Release();
    if (loaded_) install_->Harness().Terminate();
  }

  // The row of the UVoice with that primary and secondary library; fails the test when
  // there is none.
  UVoiceTableEntryV4* Row(const std::string& primary, const std::string& secondary) {
    for (UVoiceTableEntryV4& row : rows_) {
      if (IdOf(row.voiceLibraryId) == primary && IdOf(row.secondaryVoiceLibraryId) == secondary) return &row;
    }
    ADD_FAILURE() << "no UVoice of " << primary << " with " << secondary;
    return nullptr;
  }

  // The held note on `noteNumber` sung by UVoice `row` with the mix and growl curves at
  // their values from the start, the engine given the table `rows_` as it is.
  std::vector<std::int16_t> Sing(const UVoiceTableEntryV4& row, int mix, int growl, std::int32_t noteNumber = kA2) {
    std::vector<std::int16_t> audio;
    IDSEModule2* engine = osmira_->GetDOZModule();
    const DSEUVoiceTable table{static_cast<std::int32_t>(rows_.size()), rows_.data()};
    EXPECT_EQ(engine->SetUVoiceTableV4(&table), 0);
    const std::int32_t slot = engine->Create();
    EXPECT_GE(slot, 0);
    if (slot < 0) return audio;
    DOZStaticSetting setting{};
    setting.sampleRate = 44100;
    EXPECT_EQ(engine->SetStaticSetting(slot, &setting), 0);
    EXPECT_EQ(engine->Start(slot), 0);
    ScoreWriter writer;
    writer.AddVoice(0, row.bankSelect, row.programChange);
    writer.AddSubCurve(kMixCurve, 0, mix);
    writer.AddSubCurve(kGrowlCurve, 0, growl);
    ScoreNote note;
    note.startFrame = ScoreWriter::MsToFrame(kNoteStartMs);
    note.lengthFrames = ScoreWriter::MsToFrame(kNoteStartMs + kNoteMs) - note.startFrame;
    note.noteNumber = noteNumber;
    note.phonemes = {"a"};
    EXPECT_TRUE(writer.AddNote(note));
    std::int16_t buffer[256];
    for (std::int32_t step = 0; step < writer.EndFrame() + 40; ++step) {
      const DOZEventBlock block = writer.BlockForStep(step);
      DOZOutputBuffer out{256, buffer};
      EXPECT_EQ(engine->DoStepSynthesis(slot, &block, &out), 0);
      audio.insert(audio.end(), buffer, buffer + out.count);
    }
    engine->Delete(slot);
    EXPECT_GE(audio.size(), kWindowStart + kWindow);
    audio.resize(std::max(audio.size(), kWindowStart + kWindow));
    return audio;
  }

  std::unique_ptr<RealInstallation> install_;
  bool loaded_ = false;
  IOsmira* osmira_ = nullptr;
  IDBM2* dbm_ = nullptr;
  std::vector<UVoiceTableEntryV4> rows_;
  std::vector<std::string> names_;
};

// The second singer is an installed voice library, the group names both singers, the
// manager pairs them, and the preset became a UVoice of the first with the second.
TEST_F(CrossSynthesis, ManagerListsTheSecondSingerItsGroupAndTheCrossUVoice) {
  IVoiceLib* second = dbm_->GetVoiceLib(Wide("SYNTH2").c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Narrow(second->GetName()), "Synthetic High");
  EXPECT_EQ(second->GetLanguageID(), 0u);
  EXPECT_EQ(Narrow(second->GetPath()), install_->Runtime() + "/voices/SYNTH2/voice.ddb");

  IXSynthGroupIter* groups = dbm_->CreateXSynthGroupIterator();
  ASSERT_NE(groups, nullptr);
  ASSERT_EQ(groups->GetCount(), 1);
  IXSynthGroup* group = groups->Next();
  EXPECT_EQ(Narrow(group->GetName()), "Synthetic");
  IStringList* members = group->GetMemberList();
  ASSERT_EQ(members->GetCount(), 2u);
  EXPECT_EQ(Narrow(members->GetString(0)), "SYNTH1");
  EXPECT_EQ(Narrow(members->GetString(1)), "SYNTH2");
  groups->Release();
  for (const auto& [id, partner] : {std::pair<std::string, std::string>{"SYNTH1", "SYNTH2"}, {"SYNTH2", "SYNTH1"}}) {
    IStringList* partners = dbm_->GetXSynthPartnerList(Wide(id).c_str());
    ASSERT_NE(partners, nullptr) << id;
    ASSERT_EQ(partners->GetCount(), 1u) << id;
    EXPECT_EQ(Narrow(partners->GetString(0)), partner);
  }

  // One UVoice of each singer, then the cross-synthesis one, after the installation's own.
  struct Expected {
    std::int32_t program;
    const char* name;
    const char* primary;
    const char* secondary;
  };
  for (const Expected& e : {Expected{1, "Synthetic", "SYNTH1", ""}, Expected{2, "Synthetic High", "SYNTH2", ""},
                            Expected{3, "Synthetic Cross", "SYNTH1", "SYNTH2"}}) {
    SCOPED_TRACE(e.name);
    const UVoiceTableEntryV4* row = Row(e.primary, e.secondary);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->bankSelect, 0);
    EXPECT_EQ(row->programChange, e.program);
    EXPECT_EQ(names_[static_cast<std::size_t>(row - rows_.data())], e.name);
    for (std::int32_t p : row->secondaryParameters) EXPECT_EQ(p, 0);
  }
}

// The mix at 0, 64 and 127 moves the first two formants of the cross-synthesis UVoice's
// held [a] step by step toward those of the second singer sung alone.
TEST_F(CrossSynthesis, MixMovesTheFormantsTowardTheSecondSinger) {
  const UVoiceTableEntryV4* cross = Row("SYNTH1", "SYNTH2");
  const UVoiceTableEntryV4* alone = Row("SYNTH2", "");
  ASSERT_TRUE(cross && alone);
  const Formants target = MeasureFormants(Sing(*alone, 0, 0));
  std::vector<Formants> measured;
  for (int mix : {0, 64, 127}) measured.push_back(MeasureFormants(Sing(*cross, mix, 0)));
  const Formants first = MeasureFormants(Sing(*Row("SYNTH1", ""), 0, 0));
  std::printf("formants (Hz): first singer %.0f %.0f; mix 0: %.0f %.0f, 64: %.0f %.0f, 127: %.0f %.0f; "
              "second singer %.0f %.0f\n",
              first.f1, first.f2, measured[0].f1, measured[0].f2, measured[1].f1, measured[1].f2, measured[2].f1,
              measured[2].f2, target.f1, target.f2);
  EXPECT_NEAR(measured[0].f1, first.f1, 1.0) << "mix 0 sings the first singer";
  EXPECT_NEAR(measured[0].f2, first.f2, 1.0);
  for (double Formants::*f : {&Formants::f1, &Formants::f2}) {
    const double span = target.*f - first.*f;
    ASSERT_GT(span, 0.08 * first.*f) << "the second singer's formants are higher";
    EXPECT_GT(measured[1].*f, measured[0].*f + 0.2 * span);
    EXPECT_GT(measured[2].*f, measured[1].*f + 0.2 * span);
    EXPECT_NEAR(measured[2].*f, target.*f, 0.25 * span) << "mix 127 sings the second singer's formants";
  }
}

// The second voice's volume raises (or, negative, lowers) the fully mixed level by the
// volume's dB; with the mix at 0 it changes nothing.
TEST_F(CrossSynthesis, SecondVoiceVolumeRaisesTheBlendedLevel) {
  UVoiceTableEntryV4* cross = Row("SYNTH1", "SYNTH2");
  ASSERT_NE(cross, nullptr);
  for (int mix : {127, 0}) {
    cross->secondaryParameters[5] = 0;
    const double plain = RmsDb(Sing(*cross, mix, 0));
    for (int volume : {-64, -32, 32}) {  // +12 dB would clip
      SCOPED_TRACE(testing::Message() << "mix " << mix << ", volume " << volume);
      cross->secondaryParameters[5] = volume;
      const double raised = RmsDb(Sing(*cross, mix, 0)) - plain;
      const double expected = mix == 127 ? VolumeDb(volume) : 0.0;
      std::printf("mix %d, volume %d: level %+.2f dB (expected %+.2f dB)\n", mix, volume, raised, expected);
      EXPECT_NEAR(raised, expected, 0.25);
    }
  }
}

// The level of the cross-synthesis UVoice's held [a] follows the mix without a step: a mix
// of 1/127 sings at the level of mix 0, and mix 0 at the level of the first singer alone,
// over a held vowel that the planner splits into several stationary notes. Mix 127 sings
// the second singer's frames, but corrected as the UVoice's own (first) singer corrects its
// own recording, so it lies below the second singer alone by an amount fixed per note
// (measured, to 0.2 dB): about 1 to 2 dB on E2, A2 and A3, and 5.9 dB on C4. On C4 the two
// singers' nearest stationary recordings lie on opposite sides of the note (the first's
// 200 cents above, the second's 200 cents below), and mix 127 takes the timbre correction
// that the first singer's model makes from the first singer's recording, 200 cents down
// to the note, where the second singer alone takes its own model's correction 200 cents
// up from its recording. The excitation gain that moves the partner's frames from their own recorded
// pitch to the sung one is part of these levels: measured from the first singer's recording
// instead, mix 127 comes out 0.5 dB louder on every note.
TEST_F(CrossSynthesis, LevelFollowsTheMixWithoutAStep) {
  const UVoiceTableEntryV4* cross = Row("SYNTH1", "SYNTH2");
  const UVoiceTableEntryV4* first = Row("SYNTH1", "");
  const UVoiceTableEntryV4* second = Row("SYNTH2", "");
  ASSERT_TRUE(cross && first && second);
  struct Case {
    std::int32_t noteNumber;
    double fullMixBelowSecondDb;  // the second singer alone minus mix 127
  };
  for (const Case& c : {Case{40, 1.13}, Case{kA2, 1.07}, Case{kA3, 1.76}, Case{60, 5.89}}) {  // E2 A2 A3 C4
    SCOPED_TRACE(testing::Message() << "note " << c.noteNumber);
    const double alone1 = RmsDb(Sing(*first, 0, 0, c.noteNumber));
    const double alone2 = RmsDb(Sing(*second, 0, 0, c.noteNumber));
    const double mix0 = RmsDb(Sing(*cross, 0, 0, c.noteNumber));
    const double mix1 = RmsDb(Sing(*cross, 1, 0, c.noteNumber));
    const double mix127 = RmsDb(Sing(*cross, 127, 0, c.noteNumber));
    std::printf("note %d: first singer %.2f dB, mix 0 %.2f, mix 1 %.2f, mix 127 %.2f, second singer %.2f\n",
                c.noteNumber, alone1, mix0, mix1, mix127, alone2);
    EXPECT_NEAR(mix1, mix0, 1.0) << "a mix of 1/127 changes the level by a step";
    EXPECT_NEAR(mix0, alone1, 1.0) << "mix 0 sings the first singer's level";
    EXPECT_NEAR(alone2 - mix127, c.fullMixBelowSecondDb, 0.2) << "mix 127 against the second singer alone";
  }
}

// The growl amount roughens the held vowel: the growl recording's modulation puts energy
// between the harmonics.
TEST_F(CrossSynthesis, GrowlAmountPutsEnergyBetweenTheHarmonics) {
  const UVoiceTableEntryV4* first = Row("SYNTH1", "");
  ASSERT_NE(first, nullptr);
  const double plain = BetweenHarmonicsDb(Sing(*first, 0, 0, kA3));
  const double growl = BetweenHarmonicsDb(Sing(*first, 0, 127, kA3));
  std::printf("between the harmonics re on them: plain %.1f dB, growl 127 %.1f dB\n", plain, growl);
  EXPECT_GT(growl, plain + 10.0);
}

}  // namespace
}  // namespace integration
