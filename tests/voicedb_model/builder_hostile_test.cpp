// The hostile sweep over the builder's files: truncations and absurd words in the index
// file, and damaged data files under frame and sample reads, end quickly and cleanly.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "builder_support.h"
#include "byte_writer.h"
#include "support/allocation_counter.h"
#include "sms/sms_frame.h"
#include "sms/sms_region.h"
#include "voicedb/data_file.h"
#include "voicedb/db_voice.h"
#include "support/temp_dir.h"

namespace {

// Builds the stream and a singer over a folder that does not exist before the allocation scope
// opens, so the returned counts cover ReadIndex alone; the status is passed back unchanged.
std::uint32_t ReadIndexBytes(const std::string& bytes, testsupport::AllocationCounts* counts) {
  auto file = CDataFile::FromBytes(bytes);
  CChunkStream stream(file.get(), 0);
  CDBSinger singer(nullptr, "/nonexistent", "x", 44100.0f, 0);
  testsupport::AllocationScope scope;
  std::uint32_t status = singer.ReadIndex(stream);
  *counts = scope.Stop();
  return status;
}

// About `samples` positions spread over [0, size), always including the ends.
std::vector<std::size_t> SamplePositions(std::size_t size, std::size_t samples) {
  std::vector<std::size_t> out;
  // The stride is clamped to at least 1, so a file smaller than `samples` is visited at every
  // byte; an empty file yields no positions.
  const std::size_t step = std::max<std::size_t>(1, size / samples);
  for (std::size_t p = 0; p < size; p += step) out.push_back(p);
  // The last 64 offsets are added one by one, repeating some stride positions. For example, size
  // 1000 and samples 200 give stride 5 (0, 5, … 995), then 936 to 999.
  for (std::size_t p = size > 64 ? size - 64 : 0; p < size; ++p) out.push_back(p);
  return out;
}

}  // namespace

TEST(VoiceLibraryHostile, IndexTruncationsFail) {
  const std::string ddi = testsupport::ReadFile(buildertest::LibraryFolder() + "/voice.ddi");
  ASSERT_FALSE(ddi.empty());
  testsupport::AllocationCounts counts;
  // The whole file must read cleanly first, so each failure below is caused by its cut alone.
  ASSERT_EQ(ReadIndexBytes(ddi, &counts), kChunkOk);
  // Every position is strictly below the size, so each input is a proper prefix, and cut 0 feeds
  // an empty file.
  for (std::size_t cut : SamplePositions(ddi.size(), 200)) {
    EXPECT_NE(ReadIndexBytes(ddi.substr(0, cut), &counts), kChunkOk) << "cut at " << cut;
    // The largest single allocation is capped at 16 times the file plus 4 KiB, so a length field
    // left dangling by a cut cannot request a huge buffer.
    EXPECT_LE(counts.largest, 16 * ddi.size() + 4096) << "cut at " << cut;
  }
}

TEST(VoiceLibraryHostile, AbsurdWordsInTheIndexNeverCrash) {
  const std::string ddi = testsupport::ReadFile(buildertest::LibraryFolder() + "/voice.ddi");
  const std::uint32_t values[] = {0, 0xFFFFFFFFu, 0x7FFFFFFFu};
  // Positions stop four bytes short of the end, so the four-byte patch always lies inside the
  // file.
  for (std::size_t at : SamplePositions(ddi.size() - 4, 120)) {
    for (std::uint32_t v : values) {
      voicedbtest::ByteWriter w;
      w.Raw(ddi);
      w.PatchU32(at, v);
      testsupport::AllocationCounts counts;
      // The status is ignored: a damaged word may still read successfully. Only finishing and the
      // total allocation bound are checked.
      ReadIndexBytes(w.Bytes(), &counts);
      EXPECT_LE(counts.total, 64 * ddi.size() + (1u << 20)) << "word at " << at;
    }
  }
  // 64-bit words (offsets and sizes): all ones, and 2^40.
  for (std::size_t at : SamplePositions(ddi.size() - 8, 60)) {
    for (const std::uint64_t v : {~std::uint64_t{0}, std::uint64_t{1} << 40}) {
      voicedbtest::ByteWriter w;
      w.Raw(ddi);
      // The low half goes at `at` and the high half at `at + 4`. All ones fills both halves; 2^40
      // gives a low half of 0 and a high half of 256.
      w.PatchU32(at, static_cast<std::uint32_t>(v));
      w.PatchU32(at + 4, static_cast<std::uint32_t>(v >> 32));
      testsupport::AllocationCounts counts;
      ReadIndexBytes(w.Bytes(), &counts);
      EXPECT_LE(counts.total, 64 * ddi.size() + (1u << 20)) << "u64 at " << at;
    }
  }
}

TEST(VoiceLibraryHostile, DamagedDataFileReadsNeverCrash) {
  auto singer = buildertest::OpenSinger("voice");
  const std::string ddb = testsupport::ReadFile(buildertest::LibraryFolder() + "/voice.ddb");
  std::vector<CDBDataPhUPart*> parts;
  for (const voicelib::UnitSpec& spec : voicelib::SingerUnits()) {
    // Units with no part in the opened singer are skipped, but at least one part must be found.
    if (CDBDataPhUPart* p = buildertest::FindPart(*singer, spec)) parts.push_back(p);
  }
  ASSERT_FALSE(parts.empty());
  const std::uint32_t values[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 3};
  std::size_t round = 0;
  for (std::size_t at : SamplePositions(ddb.size() - 4, 16)) {
    voicedbtest::ByteWriter w;
    w.Raw(ddb);
    w.PatchU32(at, values[round % 3]);
    // Even rounds keep the full file with one patched word; odd rounds drop the patch and cut the
    // file at `at` instead.
    const std::string damaged = (round % 2 == 0) ? w.Bytes() : ddb.substr(0, at);
    ++round;
    auto file = CDataFile::FromBytes(damaged);
    CChunkStream data(file.get(), 0);
    // `round` has already been advanced, so the first damaged file is read with parts[1 % n].
    // Damage and part index therefore shift together through the rounds.
    CDBDataPhUPart* part = parts[round % parts.size()];
    // The region is owned by the unique_ptr and deleted each round; whether it was read is not
    // checked.
    std::unique_ptr<CSMSRegion> region(part->ReadSMSRegion(kTrackEpR, -1, 1, data));
    // The failed state is cleared before each stage, so a failure in one read does not stop the
    // next from being tried against the damaged bytes.
    data.ClearFailed();
    for (std::int32_t i = 0; i < part->frameCount; i += 5) {
      CSMSFrame frame;
      data.ClearFailed();
      // Frame positions come from the intact library's index, so these seeks land on whatever the
      // damaged or shortened data holds.
      data.Seek(static_cast<std::int64_t>(part->framePositions[static_cast<std::size_t>(i)]));
      frame.Read(data);
    }
    data.ClearFailed();
    // The frame index is recomputed from damaged data; only the absence of a crash is checked.
    part->ComputeFrameIndex(&data);
  }
}

// A part's sample count is read from the index file: a corrupt count far beyond what the
// data file holds allocates nothing and loads nothing; sane counts still load.
TEST(VoiceLibraryHostile, AbsurdSampleCountsAllocateNothing) {
  auto singer = buildertest::OpenSinger("voice");
  ASSERT_NE(singer, nullptr);
  const std::int64_t dataBytes = singer->GetDataStream()->GetFile()->Size();
  std::size_t loaded = 0;
  for (const voicelib::UnitSpec& spec : voicelib::SingerUnits()) {
    CDBDataPhUPart* part = buildertest::FindPart(*singer, spec);
    // Parts that are missing or have no samples are skipped, since they give no sane count to
    // restore.
    if (!part || part->sampleCount == 0) continue;
    const std::uint32_t sane = part->sampleCount;
    part->SetCacheMode(1);
    for (const std::uint32_t absurd : {0xFFFFFFFFu, 0x7FFFFFFFu,
                                       static_cast<std::uint32_t>(dataBytes / 2 + 1)}) {
      part->sampleCount = absurd;
      testsupport::AllocationScope scope;
      EXPECT_EQ(part->LoadUnitSamples(*singer->GetDataStream(), 0), 0u) << absurd;
      // No single allocation may exceed 1 MiB, so a buffer for the absurd count must never be
      // made.
      EXPECT_LE(scope.Stop().largest, std::size_t{1} << 20) << absurd;
    }
    // The real count is put back before the sane load, so the earlier failures come from the
    // counts alone.
    part->sampleCount = sane;
    loaded += part->LoadUnitSamples(*singer->GetDataStream(), 0);
  }
  // At least one part must load samples, which shows the rejections above were not failing for
  // every count.
  EXPECT_GT(loaded, 0u);
}
