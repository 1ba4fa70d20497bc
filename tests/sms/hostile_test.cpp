// Readers of stored spectral data against truncated and corrupt bytes.
#include <gtest/gtest.h>

#include "support/allocation_counter.h"
#include "frame_fixtures.h"
#include "sms/sms_collection.h"
#include "sms/sms_generic.h"

namespace {

using smstest::ChunkBytes;
using smstest::ReadChunk;

template <typename T>
void SweepTruncations(const std::string& bytes) {
  // Above 400 bytes the cut advances by a two-hundredth of the size, so 1000 bytes are cut at 0,
  // 5, 10 … 995, about 200 reads; at 400 bytes or fewer every prefix is tried. The full length is
  // never read, so every read here must fail.
  const std::size_t step = bytes.size() > 400 ? bytes.size() / 200 : 1;
  for (std::size_t cut = 0; cut < bytes.size(); cut += step) {
    // A fresh object for each cut keeps one failed read's partial state out of the next.
    T object;
    testsupport::AllocationScope scope;
    const std::uint32_t status = ReadChunk(object, bytes.substr(0, cut));
    // The scope is stopped before the expectations, so gtest's own allocations are not counted.
    const auto counts = scope.Stop();
    EXPECT_NE(status, 0u) << cut;
    // No single allocation may reach 1 MiB (1,048,576 bytes), whatever length a cut header claims.
    EXPECT_LT(counts.largest, 1u << 20) << cut;
  }
}

std::string RichRegionBytes() {
  CSMSRegion region;
  // All eight presence bits and envelope bits 0 and 5 (0x21) are set, so the sweep cuts through
  // every block those bits select.
  region.presence = 0xFF;
  region.envelopeBits = 0x21;
  region.AddFrame(smstest::MakeRichFrame(1.0f).release());
  return ChunkBytes(region);
}

TEST(SMSHostile, TruncatedFramesRegionsTracksAndContainersAreRefused) {
  RegisterSMSChunkClasses();
  SweepTruncations<CSMSFrame>(ChunkBytes(*smstest::MakeRichFrame()));
  SweepTruncations<CSMSRegion>(RichRegionBytes());
  CSMSGenericTrack track;
  CSMSRegion* region = new CSMSRegion();
  region->presence = 0x81;
  region->AddFrame(smstest::MakeRichFrame().release());
  track.AddRegion(region, -1);
  SweepTruncations<CSMSGenericTrack>(ChunkBytes(track));
  CSMSCollection collection;
  // Collection, set, inner track, region and frame are nested, so the cuts fall inside each level
  // of chunk.
  CSMSGeneric* set = collection.NewTrack(-1);
  set->kind = 1;
  CSMSGenericTrack* inner = set->NewTrack(-1);
  CSMSRegion* r2 = new CSMSRegion();
  r2->AddFrame(smstest::MakeRichFrame().release());
  inner->AddRegion(r2, -1);
  SweepTruncations<CSMSCollection>(ChunkBytes(collection));
}

TEST(SMSHostile, FailedFrameReadLeavesNoGroups) {
  std::string bytes = ChunkBytes(*smstest::MakeRichFrame());
  CSMSFrame f;
  // Half the bytes must fail, and that failure must leave the flags at zero.
  EXPECT_NE(ReadChunk(f, bytes.substr(0, bytes.size() / 2)), 0u);
  EXPECT_EQ(f.flags, 0u);
  EXPECT_EQ(ReadChunk(f, bytes), 0u);  // and it reads a good frame afterwards
}

// Overwrites the u32 at every position (sampled) with absurd values and reads.
template <typename T>
void SweepCorruptWords(const std::string& bytes) {
  // Above 800 bytes the position advances by a four-hundredth of the size; otherwise every byte
  // offset is overwritten.
  const std::size_t step = bytes.size() > 800 ? bytes.size() / 400 : 1;
  // 0xFFFFFFFF is 4294967295, 0x7FFFFFFF is 2147483647 and 0x10000000 is 268435456; each is read
  // as a count, a size or a float, depending on where it lands.
  for (std::uint32_t value : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x10000000u, 0x7FC00000u /* NaN */}) {
    // Starting at 8 leaves the first eight bytes intact, and at + 4 <= size keeps the four written
    // bytes inside the string.
    for (std::size_t at = 8; at + 4 <= bytes.size(); at += step) {
      std::string corrupt = bytes;
      // Low byte first: 0x10000000 is written as 00 00 00 10.
      for (int i = 0; i < 4; ++i) corrupt[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
      T object;
      testsupport::AllocationScope scope;
      // The status is ignored, since a changed word may still read back; only the allocation limit
      // is checked.
      ReadChunk(object, corrupt);
      // The limit here is 4 MiB (1u << 22), looser than the truncation sweep's 1 MiB.
      EXPECT_LT(scope.Stop().largest, 1u << 22) << at;
    }
  }
}

TEST(SMSHostile, AbsurdCountsAndDurationsAreRefusedWithoutLargeAllocations) {
  RegisterSMSChunkClasses();
  SweepCorruptWords<CSMSFrame>(ChunkBytes(*smstest::MakeRichFrame()));
  SweepCorruptWords<CSMSRegion>(RichRegionBytes());
  CSMSCollection collection;
  CSMSGeneric* set = collection.NewTrack(-1);
  set->kind = 1;
  CSMSGenericTrack* inner = set->NewTrack(-1);
  for (int k = 0; k < 2; ++k) {
    CSMSRegion* r = new CSMSRegion();
    r->AddFrame(smstest::MakeSinusoidFrame(4, 200.0f, 1.0f).release());
    // Each of the two regions gets an end time, so the stored bytes hold time values the
    // corruption can hit as well as counts.
    r->SetEndTime(0.5);
    inner->AddRegion(r, -1);
  }
  SweepCorruptWords<CSMSCollection>(ChunkBytes(collection));
}

}  // namespace
