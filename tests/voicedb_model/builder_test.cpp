// The synthetic voice library: it opens, its look-ups find its parts, every frame at its
// index position and every sample at a part's origin is what the builder made, and the
// files are identical byte for byte on every run.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "builder_support.h"
#include "sms/sms_frame.h"
#include "voicedb/data_file.h"
#include "voicedb/db_timbre.h"
#include "voicedb/db_vibrato.h"
#include "voicedb/db_voice.h"
#include "voicedb/db_voice_kinds.h"
#include "voicedb/voice_model_registry.h"
#include "support/temp_dir.h"

using voicelib::PhonemeIndex;
using voicelib::UnitKind;
using voicelib::UnitSpec;

namespace buildertest {

const std::string& LibraryFolder() {
  // The lambda runs once, on the first call. It registers the chunk classes before writing both
  // libraries. The folder is never deleted, so its path stays valid for every later test. A write
  // failure is reported in whichever test calls this first.
  static testsupport::TempDir* dir = [] {
    RegisterAllVoiceLibraryChunkClasses();
    auto* d = new testsupport::TempDir();
    EXPECT_EQ(voicelib::WriteSyntheticSinger(d->path(), "voice"), 0u);
    EXPECT_EQ(voicelib::WriteExpressionLibrary(d->path(), "exp"), 0u);
    return d;
  }();
  return dir->path();
}

std::unique_ptr<CDBSinger> OpenSinger(const std::string& folderName) {
  auto singer = std::make_unique<CDBSinger>(nullptr, LibraryFolder().c_str(), folderName.c_str(), 44100.0f, 0);
  // Read is given a default-constructed stream here.
  CChunkStream unused;
  EXPECT_EQ(singer->Read(unused), kChunkOk);
  // The voice and timbre are ensured here because FindPart and the tests call GetVoice and
  // GetTimbre straight away.
  singer->EnsureTimbreAndVoice();
  return singer;
}

CDBDataPhUPart* FindPart(CDBSinger& singer, const UnitSpec& spec) {
  CDBVoice* voice = singer.GetVoice();
  const auto& ph = spec.phonemes;
  CDBDataPhU* unit = nullptr;
  switch (spec.kind) {
    case UnitKind::kStationary: {
      PartBracket parts;
      // Stationary units are looked up under "normal" by their one phoneme, and the lower part of
      // the pitch bracket is returned.
      voice->FindStationaryParts("normal", static_cast<std::uint32_t>(PhonemeIndex(ph[0])), spec.pitchCents, &parts);
      return parts.a;
    }
    case UnitKind::kArticulation: {
      if (ph.size() == 2) {
        PartBracket parts;
        voice->FindArticulationParts(PhonemeIndex(ph[0]), static_cast<std::uint32_t>(PhonemeIndex(ph[1])),
                                     spec.pitchCents, &parts, nullptr);
        return parts.a;
      }
      // Articulations of three or more phonemes walk the tree instead: the first phoneme's child,
      // then a "^"-prefixed child for each middle phoneme. For {"k","a","i"} that is "k" then
      // "^a", and the unit for "i" is looked up in the node reached.
      auto* node = dynamic_cast<CChunkArray*>(voice->GetArticulationArray()->FindChild(ph[0].c_str()));
      // A failed dynamic_cast makes node null and stops the walk, so a missing step gives null
      // below.
      for (std::size_t i = 1; node != nullptr && i + 1 < ph.size(); ++i) {
        node = dynamic_cast<CChunkArray*>(node->FindChild(("^" + ph[i]).c_str()));
      }
      auto* kind = dynamic_cast<CDBData*>(node);
      unit = kind ? kind->FindPhoneticUnit(static_cast<std::uint32_t>(PhonemeIndex(ph.back()))) : nullptr;
      break;
    }
    case UnitKind::kGrowl: {
      auto* vqm = dynamic_cast<CChunkArray*>(voice->FindChild("vqm"));
      unit = vqm ? dynamic_cast<CDBDataPhU*>(vqm->FindChild("GROWL")) : nullptr;
      break;
    }
    case UnitKind::kVibrato: {
      CDBVVibratoPhUPart* part = nullptr;
      std::int32_t section = 0;
      // The vibrato look-up uses fixed arguments 0.5 and 1; the section it reports is discarded.
      voice->FindVibratoPart(ph[0].c_str(), static_cast<std::uint32_t>(PhonemeIndex(ph[0])), 0.5f, 1, &part, &section);
      return part;
    }
  }
  if (unit == nullptr) return nullptr;
  // Articulations found through the tree and growl units get the part that brackets the unit's
  // pitch.
  return FindPartsBracketing(unit, spec.pitchCents).a;
}

}  // namespace buildertest

namespace {

// Serialises a frame to an in-memory file so that two frames can be compared byte for byte.
std::string FrameBytes(CSMSFrame& frame) {
  auto file = CDataFile::CreateInMemory();
  CChunkStream s(file.get(), 0);
  frame.Write(s);
  return std::string(file->Bytes().begin(), file->Bytes().end());
}

void CheckUnit(CDBSinger& singer, const UnitSpec& spec) {
  CDBDataPhUPart* part = buildertest::FindPart(singer, spec);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->pitchKey, spec.pitchCents);
  EXPECT_EQ(part->partTag, spec.partTag);
  // The first and last regions are the lead and tail, so only the regions between them are
  // indexed. Their frame count excludes leadFrames and tailFrames.
  const int middle = spec.RegionCount() - 2;
  EXPECT_EQ(part->frameCount, spec.TotalFrames() - spec.leadFrames - spec.tailFrames);
  CChunkStream& data = *singer.GetDataStream();
  // `first` is the running index in the part's frame list where region r begins.
  std::uint32_t first = 0;
  for (int r = 1; r <= middle; ++r) {
    const std::uint32_t n = static_cast<std::uint32_t>(spec.FramesInRegion(r));
    std::uint32_t s = 0, e = 0;
    spec.SteadyRange(r, &s, &e);
    if (part->IsArticulationPart()) {
      // Only articulation parts carry region entries, one per middle region.
      ASSERT_EQ(part->regions.size(), static_cast<std::size_t>(middle));
      // Entries are made of start, end, steady start and steady end, all offset by `first`. A
      // 10-frame first region with a steady range 2..7 gives {0,10,2,7}, and the next region
      // starts at 10.
      EXPECT_EQ(part->regions[static_cast<std::size_t>(r - 1)], (PartRegionEntry{first, first + n, first + s, first + e}));
    }
    for (std::uint32_t f = 0; f < n; ++f) {
      CSMSFrame read;
      data.Seek(static_cast<std::int64_t>(part->framePositions[first + f]));
      ASSERT_EQ(read.Read(data), kChunkOk);
      auto made = voicelib::MakeUnitFrame(spec, r, static_cast<int>(f));
      made->tag = read.tag;  // the track writer stamps its number here
      ASSERT_EQ(FrameBytes(read), FrameBytes(*made)) << "region " << r << " frame " << f;
    }
    first += n;
  }
  // Samples from the origin (the default region's first sample) are the tone.
  const std::vector<std::int16_t> tone = voicelib::RenderUnitSamples(spec);
  // The tone is rendered from its very start, while the origin is the first sample after the lead
  // frames, so leadFrames × kHop samples are skipped.
  const std::size_t skip = static_cast<std::size_t>(spec.leadFrames) * voicelib::kHop;
  // The stored count is the full tone length, although only the samples after the skip are read
  // from the origin.
  ASSERT_EQ(part->sampleCount, tone.size());
  std::vector<std::int16_t> read(tone.size() - skip);
  data.Seek(static_cast<std::int64_t>(part->sampleOrigin));
  // ReadArray16 returns a byte count, two for each 16-bit sample.
  ASSERT_EQ(data.ReadArray16(reinterpret_cast<std::uint16_t*>(read.data()), read.size()), 2 * read.size());
  EXPECT_TRUE(std::equal(read.begin(), read.end(), tone.begin() + static_cast<std::ptrdiff_t>(skip)));
}

}  // namespace

TEST(VoiceLibrary, OpensAndFindsItsParts) {
  auto singer = buildertest::OpenSinger("voice");
  ASSERT_NE(singer->GetDictionary(), nullptr);
  EXPECT_EQ(singer->GetDictionary()->GetPhonemeCount(), 6);
  EXPECT_STREQ(singer->GetDictionary()->GetSilencePhonemeName(), "Sil");
  CDBVoice* voice = singer->GetVoice();
  PartBracket parts;
  // Pitch −950 lies between the parts at −1200 and −700. The weight is (−950+1200)/(−700+1200) =
  // 250/500 = 0.5.
  ASSERT_EQ(voice->FindStationaryParts("normal", PhonemeIndex("a"), -950.0f, &parts), 0u);
  ASSERT_NE(parts.a, nullptr);
  ASSERT_NE(parts.b, nullptr);
  EXPECT_EQ(parts.a->pitchKey, -1200.0f);
  EXPECT_EQ(parts.b->pitchKey, -700.0f);
  EXPECT_FLOAT_EQ(parts.w, 0.5f);
  // The redirect starts at 7 so the check below shows the call wrote 0 into it.
  std::uint32_t redirect = 7;
  ASSERT_EQ(voice->FindArticulationParts(PhonemeIndex("a"), PhonemeIndex("i"), -500.0f, &parts, &redirect), 0u);
  EXPECT_EQ(parts.a->pitchKey, -500.0f);
  EXPECT_EQ(redirect, 0u);
  // The k–i articulation look-up returns status 1.
  EXPECT_EQ(voice->FindArticulationParts(PhonemeIndex("k"), PhonemeIndex("i"), 0.0f, &parts, nullptr), 1u);
  CDBTimbre* timbre = singer->GetTimbre();
  ASSERT_NE(timbre, nullptr);
  CDBTimbreModel* model = timbre->GetModelOfPhoneme(PhonemeIndex("a"));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->GetFrameCount("pitch"), 6);
  EXPECT_EQ(model->GetFrameCount("dynamics"), 2);
  float key = 0.0f;
  EXPECT_EQ(model->GetFrameKey("dynamics", 1, &key), 0u);
  EXPECT_FLOAT_EQ(key, 0.8f);
  auto* vqm = dynamic_cast<CChunkArray*>(voice->FindChild("vqm"));
  ASSERT_NE(vqm, nullptr);
  auto* growl = dynamic_cast<CChunkArray*>(vqm->FindChild("GROWL"));
  ASSERT_NE(growl, nullptr);
  EXPECT_EQ(growl->GetChildCount(), 2);
}

TEST(VoiceLibrary, EveryFrameAndSampleIsWhatWasWritten) {
  auto singer = buildertest::OpenSinger("voice");
  for (const UnitSpec& spec : voicelib::SingerUnits()) {
    SCOPED_TRACE(spec.partTag);
    CheckUnit(*singer, spec);
  }
  auto expression = buildertest::OpenSinger("exp");
  for (const UnitSpec& spec : voicelib::ExpressionUnits()) CheckUnit(*expression, spec);
}

TEST(VoiceLibrary, ExpressionLibraryHasOneVibrato) {
  auto singer = buildertest::OpenSinger("exp");
  CDBVVibratoPhUPart* part = nullptr;
  std::int32_t section = -1;
  // The look-up must succeed and report section 2, which the next checks tie to region 3.
  ASSERT_EQ(singer->GetVoice()->FindVibratoPart("a", PhonemeIndex("a"), 0.74f, 2, &part, &section), 0u);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(section, 2);
  EXPECT_EQ(part->GetSection(2)->regionIndex, 3);
  EXPECT_EQ(part->GetSection(0)->envelope->GetKind(), 2);
}

TEST(VoiceLibrary, FilesAreSmallAndIdenticalOnEveryRun) {
  // The singer is written a second time into a new folder. Byte equality with the shared copy
  // shows the output does not vary from run to run.
  testsupport::TempDir again;
  ASSERT_EQ(voicelib::WriteSyntheticSinger(again.path(), "voice"), 0u);
  std::size_t total = 0;
  for (const char* name : {"voice.ddi", "voice.ddb", "voice/singer.inf", "voice/epr_templates.txt"}) {
    SCOPED_TRACE(name);
    const std::string a = testsupport::ReadFile(buildertest::LibraryFolder() + "/" + name);
    const std::string b = testsupport::ReadFile(again.path() + "/" + name);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
    total += a.size();
  }
  // The four files together must stay under 4 MiB.
  EXPECT_LT(total, 4u * 1024u * 1024u);
}
