// The directory form of a voice library: the synthetic singer saved as ".dat" files and a
// directory per array reads back with the same parts, frame index and frames; a part's
// tracks are read from its own file; a part's header and body are rewritten in place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "builder_support.h"
#include "sms/sms_frame.h"
#include "sms/sms_generic.h"
#include "sms/sms_region.h"
#include "voicedb/data_file.h"
#include "voicedb/voice_model_registry.h"

using voicelib::UnitKind;
using voicelib::UnitSpec;

namespace {

std::string Bytes(CSMSFrame& frame) {
  auto file = CDataFile::CreateInMemory();
  CChunkStream s(file.get(), 0);
  frame.Write(s);
  return std::string(file->Bytes().begin(), file->Bytes().end());
}

std::int64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// Reads the directory form of "<dir>/<folder>" back into a new singer.
std::unique_ptr<CDBSinger> ReadDirectoryForm(const std::string& dir, const char* folder) {
  auto singer = std::make_unique<CDBSinger>(nullptr, dir.c_str(), folder, 44100.0f, 0);
  std::unique_ptr<CDataFile> file = CDataFile::Open(dir + "/" + folder + ".dat", CDataFile::Mode::kRead);
  EXPECT_NE(file, nullptr);
  if (!file) return nullptr;
  CChunkStream stream(file.get(), 0);
  const std::uint32_t status = singer->CChunkArray::Read(stream);
  EXPECT_EQ(status, kChunkOk);
  if (status != kChunkOk) return nullptr;
  singer->EnsureTimbreAndVoice();
  return singer;
}

// A tree built in memory has nothing marked changed; mark all of it for a first save.
void MarkAllChanged(CChunk* chunk) {
  chunk->SetChanged(1);
  if (auto* array = dynamic_cast<CChunkArray*>(chunk)) {
    for (std::int32_t i = 0; i < array->GetChildCount(); ++i) MarkAllChanged(array->GetChild(i));
  }
}

void SaveSyntheticSinger(const std::string& dir) {
  std::unique_ptr<CDBSinger> built = voicelib::BuildSyntheticSinger(dir, "lib");
  MarkAllChanged(built.get());
  ASSERT_EQ(built->Save(0), kChunkOk);
}

const UnitSpec& FirstUnit(UnitKind kind, std::size_t phonemes) {
  for (const UnitSpec& spec : voicelib::SingerUnits()) {
    if (spec.kind == kind && spec.phonemes.size() == phonemes) return spec;
  }
  ADD_FAILURE() << "no such unit";
  return voicelib::SingerUnits().front();
}

// The middle regions of the part's own "EpR" track hold the frames the builder made.
void ExpectTrackFromOwnFile(CDBDataPhUPart& part, const UnitSpec& spec) {
  std::unique_ptr<CSMSGenericTrack> track(part.ReadTrackFromPartFile(kTrackEpR, 1));
  ASSERT_NE(track, nullptr);
  ASSERT_EQ(track->GetRegionCount(), spec.RegionCount());
  for (int r = 0; r < spec.RegionCount(); ++r) {
    CSMSRegion* region = track->GetRegion(r);
    EXPECT_EQ(region->presence & 0x80, 0) << "frame-list bit is cleared";
    ASSERT_EQ(region->GetFrameCount(), spec.FramesInRegion(r));
    for (int f = 0; f < spec.FramesInRegion(r); ++f) {
      CSMSFrame read;
      ASSERT_EQ(region->GetFrame(f, &read), 0);
      auto made = voicelib::MakeUnitFrame(spec, r, f);
      made->tag = read.tag;
      ASSERT_EQ(Bytes(read), Bytes(*made)) << "region " << r << " frame " << f;
    }
  }
  EXPECT_EQ(part.ReadTrackFromPartFile(7, 1), nullptr);
}

TEST(DirectoryForm, SaveAndReopenKeepsPartsIndexAndFrames) {
  RegisterAllVoiceLibraryChunkClasses();
  testsupport::TempDir dir;
  SaveSyntheticSinger(dir.path());
  EXPECT_GT(FileSize(dir.path() + "/lib.tree"), 0);
  std::unique_ptr<CDBSinger> back = ReadDirectoryForm(dir.path(), "lib");
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->GetDictionary(), nullptr);
  EXPECT_GT(back->GetDictionary()->GetPhonemeCount(), 0);

  for (const UnitSpec* spec : {&FirstUnit(UnitKind::kStationary, 1), &FirstUnit(UnitKind::kArticulation, 2)}) {
    SCOPED_TRACE(spec->phonemes.front());
    CDBDataPhUPart* part = buildertest::FindPart(*back, *spec);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->pitchKey, spec->pitchCents);
    EXPECT_EQ(part->partTag, spec->partTag);
    // The frame index computed from the part's own bytes.
    EXPECT_EQ(part->frameCount, spec->TotalFrames() - spec->leadFrames - spec->tailFrames);
    const int middle = spec->RegionCount() - 2;
    ASSERT_EQ(part->regions.size(), static_cast<std::size_t>(middle));
    std::uint32_t first = 0;
    for (int r = 1; r <= middle; ++r) {
      const std::uint32_t n = static_cast<std::uint32_t>(spec->FramesInRegion(r));
      std::uint32_t s = 0, e = 0;
      spec->SteadyRange(r, &s, &e);
      EXPECT_EQ(part->regions[static_cast<std::size_t>(r - 1)], (PartRegionEntry{first, first + n, first + s, first + e}));
      first += n;
    }
    EXPECT_EQ(part->sampleCount, voicelib::RenderUnitSamples(*spec).size());
    ExpectTrackFromOwnFile(*part, *spec);
  }
}

TEST(DirectoryForm, RewriteHeaderAndBodyChangesOnlyThePart) {
  RegisterAllVoiceLibraryChunkClasses();
  testsupport::TempDir dir;
  SaveSyntheticSinger(dir.path());
  const UnitSpec& spec = FirstUnit(UnitKind::kStationary, 1);
  {
    std::unique_ptr<CDBSinger> singer = ReadDirectoryForm(dir.path(), "lib");
    ASSERT_NE(singer, nullptr);
    CDBDataPhUPart* part = buildertest::FindPart(*singer, spec);
    ASSERT_NE(part, nullptr);
    part->dynamicsKey = 0.25f;
    part->preferenceValue = 12.5f;
    EXPECT_EQ(part->RewriteHeaderAndBody(), 0u);
    // The part in memory keeps its frame index.
    EXPECT_EQ(part->frameCount, spec.TotalFrames() - spec.leadFrames - spec.tailFrames);
  }
  std::unique_ptr<CDBSinger> again = ReadDirectoryForm(dir.path(), "lib");
  ASSERT_NE(again, nullptr);
  CDBDataPhUPart* part = buildertest::FindPart(*again, spec);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->dynamicsKey, 0.25f);
  EXPECT_EQ(part->preferenceValue, 12.5f);
  EXPECT_EQ(part->pitchKey, spec.pitchCents);
  EXPECT_EQ(part->partTag, spec.partTag);
  ExpectTrackFromOwnFile(*part, spec);
}

}  // namespace
