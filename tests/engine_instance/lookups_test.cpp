// The voice-model look-ups that the frame step and the score sequencer rely on, on the
// synthetic singer as the engine opens it: region reads, articulation redirects, note
// attack and release look-ups, pitch ranges and preloaded samples at an offset. Expected
// values come from the builder's own unit descriptions (frames and samples are pure
// functions of them).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine_rig.h"
#include "sms/sms_frame.h"
#include "sms/sms_region.h"
#include "synthetic_voice.h"
#include "support/temp_dir.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/db_timbre.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_unit.h"
#include "voicedb/db_voice.h"
#include "voicedb/db_voice_kinds.h"

namespace {

using enginetest::Phoneme;
using voicelib::UnitKind;
using voicelib::UnitSpec;

// Compares pitch exactly, so the cents passed in must equal the spec's value as written. Throws
// when no unit matches, which fails the calling test.
const UnitSpec& SpecOf(UnitKind kind, std::vector<std::string> phonemes, float pitch) {
  for (const UnitSpec& s : voicelib::SingerUnits()) {
    if (s.kind == kind && s.phonemes == phonemes && s.pitchCents == pitch) return s;
  }
  throw std::runtime_error("no such unit");
}

class Lookups : public ::testing::Test {
 protected:
  enginetest::EngineRig rig_{false};
  CDBSinger& singer() { return *rig_.singer(); }
  CDBVoice& voice() { return *singer().GetVoice(); }
};

TEST_F(Lookups, ReadSMSRegionGivesTheAskedRegionAndItsFrames) {
  const UnitSpec& spec = SpecOf(UnitKind::kArticulation, {"k", "a"}, -1200.0f);
  // The rig hands out const parts; the cast allows the non-const region reads and cache calls
  // below.
  auto* part = const_cast<CDBDataPhUPart*>(rig_.Articulation("k", "a", -1200.0f));
  ASSERT_NE(part, nullptr);
  ASSERT_EQ(part->partTag, spec.partTag);
  CChunkStream& stream = *singer().GetDataStream();
  const int last = spec.RegionCount() - 1;
  struct Case {
    std::int32_t asked;
    int region;
  };
  // Requests are clamped: -1 reads the part's default region, and an index past the end reads the
  // last one, so last + 7 checks against region last.
  for (const Case& c : {Case{-1, part->defaultRegionIndex}, Case{0, 0}, Case{1, 1}, Case{last, last},
                        Case{last + 7, last}}) {
    SCOPED_TRACE(c.asked);
    std::unique_ptr<CSMSRegion> region(part->ReadSMSRegion(kTrackEpR, c.asked, 1, stream));
    ASSERT_NE(region, nullptr);
    ASSERT_EQ(region->GetFrameCount(), spec.FramesInRegion(c.region));
    // Only the first and last frame of each region are compared with frames rebuilt from the spec.
    for (int f : {0, spec.FramesInRegion(c.region) - 1}) {
      CSMSFrame got;
      region->GetFrame(f, &got);
      const auto want = voicelib::MakeUnitFrame(spec, c.region, f);
      EXPECT_EQ(got.pitch, want->pitch) << f;
      EXPECT_EQ(got.resonanceCount, want->resonanceCount);
      EXPECT_NEAR(got.resonances[0]->frequency, want->resonances[0]->frequency, 1e-3);
    }
  }
  EXPECT_EQ(part->ReadSMSRegion(7, 0, 1, stream), nullptr);  // no such track
}

TEST_F(Lookups, ArticulationRedirectFollowsTheTargetUnit) {
  PartBracket parts;
  // Starting at 9 proves that the look-up writes 0 itself when it follows no redirect.
  std::uint32_t redirect = 9;
  ASSERT_EQ(voice().FindArticulationParts(Phoneme("a"), static_cast<std::uint32_t>(Phoneme("i")), -1200.0f, &parts,
                                          &redirect),
            0u);
  EXPECT_EQ(redirect, 0u);
  EXPECT_EQ(parts.a->partTag, SpecOf(UnitKind::kArticulation, {"a", "i"}, -1200.0f).partTag);
  auto* array = dynamic_cast<CDBData*>(voice().GetArticulationArray()->FindChild("a"));
  ASSERT_NE(array, nullptr);
  auto* unit = dynamic_cast<CDBVArticulationTargetPhU*>(array->FindPhoneticUnit(static_cast<std::uint32_t>(Phoneme("i"))));
  ASSERT_NE(unit, nullptr);
  // a -> i redirected to i -> a.
  unit->redirectFlag = 1;
  unit->redirectPhonemeIndex = Phoneme("i");
  unit->redirectUnitId = Phoneme("a");
  EXPECT_EQ(voice().FindArticulationParts(Phoneme("a"), static_cast<std::uint32_t>(Phoneme("i")), -500.0f, &parts,
                                          &redirect),
            0u);
  EXPECT_EQ(redirect, 1u);
  EXPECT_EQ(parts.a->partTag, SpecOf(UnitKind::kArticulation, {"i", "a"}, -500.0f).partTag);
  // A redirect to a unit that does not exist finds nothing.
  unit->redirectUnitId = Phoneme("k");
  // Failure returns 1 and also clears parts.a, rather than leaving the part from the previous
  // success.
  EXPECT_EQ(voice().FindArticulationParts(Phoneme("a"), static_cast<std::uint32_t>(Phoneme("i")), -500.0f, &parts,
                                          &redirect),
            1u);
  EXPECT_EQ(parts.a, nullptr);
  unit->redirectFlag = 0;
  // No unit for the pair, no phoneme.
  EXPECT_EQ(voice().FindArticulationParts(Phoneme("k"), static_cast<std::uint32_t>(Phoneme("i")), 0.0f, &parts, nullptr),
            1u);
  // A phoneme index of -1 fails the same way; these calls also pass nullptr for the redirect
  // output, and the look-up accepts that.
  EXPECT_EQ(voice().FindArticulationParts(-1, 0, 0.0f, &parts, nullptr), 1u);
}

TEST_F(Lookups, NoteAttackAndReleaseOfAVoiceWithoutThem) {
  PartBracket parts;
  // The pointer aims at the bracket itself and is never dereferenced; it is non-null only so the
  // test can see the look-up write nullptr over it.
  parts.a = reinterpret_cast<CDBDataPhUPart*>(&parts);  // overwritten by the look-ups
  voice().FindNoteAttackParts("a", static_cast<std::uint32_t>(Phoneme("a")), -700.0f, &parts);
  EXPECT_EQ(parts.a, nullptr);
  EXPECT_EQ(parts.b, nullptr);
  parts.a = reinterpret_cast<CDBDataPhUPart*>(&parts);
  voice().FindNoteReleaseParts("a", static_cast<std::uint32_t>(Phoneme("a")), -700.0f, &parts);
  EXPECT_EQ(parts.a, nullptr);
  voice().FindNoteAttackParts("a", 0, 0.0f, nullptr);  // no output: nothing happens
}

TEST_F(Lookups, PitchRangeOfUnits) {
  auto* stationary = dynamic_cast<CDBDataPhU*>(
      dynamic_cast<CChunkArray*>(rig_.Stationary("a", -700.0f)->GetParentChunk()));
  ASSERT_NE(stationary, nullptr);
  float low = 0.0f, high = 0.0f;
  EXPECT_EQ(stationary->GetPitchRange(&low, &high), 0u);
  EXPECT_EQ(low, -1200.0f);
  EXPECT_EQ(high, -200.0f);
  auto* articulation = dynamic_cast<CDBDataPhU*>(
      dynamic_cast<CChunkArray*>(rig_.Articulation("s", "a", -500.0f)->GetParentChunk()));
  ASSERT_NE(articulation, nullptr);
  EXPECT_EQ(articulation->GetPitchRange(&low, &high), 0u);
  EXPECT_EQ(low, -1200.0f);
  EXPECT_EQ(high, -500.0f);
  // A unit with no parts still returns 0. It leaves low at the largest float and high at its
  // negative, so low > high marks the range as empty.
  CDBVStationaryPhU empty;
  EXPECT_EQ(empty.GetPitchRange(&low, &high), 0u);
  EXPECT_EQ(low, 3.4028235e38f);
  EXPECT_EQ(high, -3.4028235e38f);
}

TEST_F(Lookups, LoadUnitSamplesAtAnOffset) {
  const UnitSpec& spec = SpecOf(UnitKind::kArticulation, {"m", "a"}, -500.0f);
  auto* part = const_cast<CDBDataPhUPart*>(rig_.Articulation("m", "a", -500.0f));
  ASSERT_NE(part, nullptr);
  const std::vector<std::int16_t> rendered = voicelib::RenderUnitSamples(spec);
  // Frames are kHop samples apart, so a default region starting at frame 10 begins at sample 10 *
  // kHop.
  const int origin = spec.FirstFrameOfRegion(part->defaultRegionIndex) * voicelib::kHop;
  const int offset = -256;  // the unit preload starts samples before the origin
  ASSERT_GE(origin + offset, 0);
  EXPECT_EQ(part->LoadUnitSamples(*singer().GetDataStream(), offset), 0u);  // cache mode 0: refused
  ASSERT_EQ(part->SetCacheMode(1), 1u);
  ASSERT_EQ(part->LoadUnitSamples(*singer().GetDataStream(), offset), 1u);
  const std::int16_t* buffer = part->GetSampleBuffer();
  ASSERT_NE(buffer, nullptr);
  // Buffer index i maps to rendered sample origin + offset + i, computed in 64 bits. The loop
  // stops at the end of the rendered data, so buffer samples past it go unchecked.
  for (std::uint32_t i = 0; i < part->sampleCount; ++i) {
    const std::int64_t s = origin + offset + static_cast<std::int64_t>(i);
    if (s >= static_cast<std::int64_t>(rendered.size())) break;
    ASSERT_EQ(buffer[i], rendered[static_cast<std::size_t>(s)]) << i;
  }
  EXPECT_EQ(part->LoadUnitSamples(*singer().GetDataStream(), 0), 0u);  // loaded once
  part->ClearFrameCache();
}

}  // namespace

namespace {

TEST(TimbreTable, ChildrenReadOutOfOrderAreSortedAndMapped) {
  enginetest::SyntheticLibraryFolder();  // the engine's chunk classes are registered
  testsupport::TempDir dir;
  {
    auto dictionary = std::make_unique<CPhoneticDictionary>();
    dictionary->AddPhoneme("a", 1);
    dictionary->AddPhoneme("e", 1);
    // release() hands the dictionary to the singer, so the unique_ptr must not delete it as well.
    CDBSinger singer(dictionary.release(), dir.path().c_str(), "two", 44100.0f, 0);
    singer.EnsureTimbreAndVoice();
    CDBTimbre* timbre = singer.GetTimbre();
    ASSERT_NE(timbre, nullptr);
    // Clearing first leaves only the two models added below, which keeps the counts and positions
    // exact.
    timbre->RemoveAllChildren();
    for (const char* name : {"e", "a"}) {  // stored in this order
      // "a" gets phoneme index 0 and "e" gets 1, but "e" is added first, so the reader has to sort
      // them.
      auto* model = new CDBTimbreModel(std::string(name) == "a" ? 0 : 1);
      model->SetName(name);
      ASSERT_GE(timbre->AddChild(model), 0);
      voicelib::TimbrePoint point{"a", -700.0f, 0.6f, 0.5f};
      ASSERT_EQ(model->AddFrame("pitch", new CDBTimbreFrame(voicelib::MakeTimbreFrame(point).release())), 0u);
    }
    ASSERT_EQ(singer.SaveIndexedLibrary(), 0u);
  }
  CDBSinger read(nullptr, dir.path().c_str(), "two", 44100.0f, 0);
  // Read gets an empty stream, so what the checks find comes from the folder given to the
  // constructor.
  CChunkStream unused;
  ASSERT_EQ(read.Read(unused), 0u);
  read.EnsureTimbreAndVoice();
  CDBTimbre* timbre = read.GetTimbre();
  ASSERT_NE(timbre, nullptr);
  ASSERT_EQ(timbre->GetChildCount(), 2);
  EXPECT_EQ(timbre->GetModel(0)->phonemeIndex, 0);  // sorted by phoneme index
  EXPECT_STREQ(timbre->GetModel(0)->GetName(), "a");
  EXPECT_EQ(timbre->GetModel(1)->phonemeIndex, 1);
  // Table entry i holds the model position for phoneme index i; after sorting, both map to
  // themselves (0 to 0, 1 to 1).
  EXPECT_EQ(timbre->GetTableEntry(0), 0);
  EXPECT_EQ(timbre->GetTableEntry(1), 1);
  EXPECT_EQ(timbre->GetModelOfPhoneme(1), timbre->GetModel(1));
  EXPECT_EQ(timbre->GetModelOfPhoneme(1)->GetFrameCount("pitch"), 1);
  // Phoneme index 2 has no model, so the result is nullptr.
  EXPECT_EQ(timbre->GetModelOfPhoneme(2), nullptr);
}

}  // namespace
