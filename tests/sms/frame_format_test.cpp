// Stored form of spectral frames: golden bodies from an independent writer, one-byte
// forms, and round trips.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "byte_writer.h"
#include "frame_fixtures.h"
#include "sms/frame_byte_forms.h"
#include "sms/thin_envelope.h"

namespace {

namespace g = frame_group;
using smstest::ChunkBytes;
using smstest::ReadChunk;
using voicedbtest::ByteWriter;

// Wraps a body in a chunk header with the right size.
std::string Chunk(const char* id, const std::string& body) {
  // The size field counts the 8 header bytes (4-byte id and 4-byte size) plus the body.
  ByteWriter w;
  w.Id(id).U32(static_cast<std::uint32_t>(8 + body.size())).Raw(body);
  return w.Bytes();
}

TEST(SMSFrameFormat, GoldenFrm2BodyDecodesFieldByField) {
  ByteWriter b;
  // Bits 0 to 2 are the frequency, magnitude and phase arrays, 9 is pitch, 21 the resonances and
  // 22 the excitation; the body below writes them in bit order.
  const std::uint64_t flags = 0x7 | FrameGroup(9) | FrameGroup(21) | FrameGroup(22);
  // Body starts with tag (u32), time (f64) and the 8-byte flags.
  b.U32(5).F64(1.5).U64(flags);
  b.U32(2).F32(110.0f).F32(220.0f);   // frequencies
  b.F32(-3.0f).F32(-9.0f);             // magnitudes
  b.F32(0.5f).F32(1.5f);               // phases
  b.F32(440.0f);                       // pitch in Hz
  // Each resonance is three doubles with the bandwidth last; the stored 10 comes back as 20.
  b.U32(1).F64(800.0).F64(-6.0).F64(10.0);  // one resonance
  // Group 22 is gain, slope depth and slope, then a resonance count and the resonances.
  b.F32(-2.0f).F32(7.0f).F32(-0.001f).U32(1).F64(150.0).F64(-20.0).F64(300.0);
  CSMSFrame f;
  ASSERT_EQ(ReadChunk(f, Chunk("FRM2", b.Bytes())), 0u);
  EXPECT_EQ(f.tag, 5u);
  EXPECT_EQ(f.time, 1.5);
  // Reading a pitch converts Hz to cents and adds kFrameFlagPitchInCents, which was not in the
  // stored flags.
  EXPECT_EQ(f.flags, flags | kFrameFlagPitchInCents);
  ASSERT_EQ(f.sinusoidCount, 2);
  EXPECT_EQ(f.frequencies[1], 220.0f);
  EXPECT_EQ(f.magnitudes[0], -3.0f);
  EXPECT_EQ(f.phases[1], 1.5f);
  EXPECT_FLOAT_EQ(f.pitch, 0.0f);  // 440 Hz is 0 cents
  ASSERT_EQ(f.resonanceCount, 1);
  EXPECT_EQ(f.resonances[0]->frequency, 800.0);
  EXPECT_EQ(f.resonances[0]->bandwidth, 20.0);  // clamped on the way in
  EXPECT_EQ(f.excitationGain, -2.0f);
  EXPECT_EQ(f.excitationSlopeDepth, 7.0f);
  EXPECT_EQ(f.excitationSlope, -0.001f);
  ASSERT_EQ(f.excitationResonanceCount, 1);
  EXPECT_EQ(f.excitationResonances[0]->bandwidth, 300.0);
}

TEST(SMSFrameFormat, LegacyFrmChunkReadsFourByteFlagsAndIsWrittenAsFrm2) {
  ByteWriter b;
  // The old FRM body is the same as FRM2 except that its flags take 4 bytes.
  b.U32(9).F64(0.25).U32(0x7).U32(2).F32(100).F32(200).F32(-1).F32(-2).F32(0.25f).F32(0.5f);
  CSMSFrame f;
  ASSERT_EQ(ReadChunk(f, Chunk("FRM ", b.Bytes())), 0u);
  EXPECT_EQ(f.flags, 0x7u);
  EXPECT_EQ(f.GetId(), MakeChunkId("FRM2"));
  EXPECT_EQ(f.magnitudes[1], -2.0f);
  EXPECT_EQ(f.phases[0], 0.25f);
  ByteWriter expected;
  expected.U32(9).F64(0.25).U64(0x7).U32(2).F32(100).F32(200).F32(-1).F32(-2).F32(0.25f).F32(0.5f);
  // Written back, the frame uses the FRM2 id and widens the flags to 8 bytes; nothing else in the
  // body changes.
  EXPECT_EQ(ChunkBytes(f), Chunk("FRM2", expected.Bytes()));
}

TEST(SMSFrameFormat, OldContainersGiveFramesNoSlopeDepth) {
  ByteWriter b;
  b.U32(0).F64(0.0).U64(FrameGroup(22)).F32(-2.0f).F32(-0.5f).U32(0);
  CSMSFrame f;
  // Under the "SMS " container group 22 holds gain, slope and resonance count with no slope depth,
  // which reads as 0.
  ASSERT_EQ(ReadChunk(f, Chunk("FRM2", b.Bytes()), "SMS "), 0u);
  EXPECT_EQ(f.excitationGain, -2.0f);
  EXPECT_EQ(f.excitationSlopeDepth, 0.0f);
  EXPECT_EQ(f.excitationSlope, -0.5f);
  // Written under the old tag the slope depth stays out, so the bytes round-trip.
  EXPECT_EQ(ChunkBytes(f, "SMS "), Chunk("FRM2", b.Bytes()));
}

// Without gain, -100..0 dB maps to bytes 0..254 and the no-magnitude value 10000 to 255; with gain
// the range is -100..100. Values outside the range, such as 5 without gain or 150 with gain, store
// 0 and read back as -100.
TEST(SMSFrameFormat, MagnitudeByteFormEdgeCases) {
  struct Case {
    float value;
    bool withGain;
    std::uint8_t stored;
    float read;
  } cases[] = {
      {-100.0f, false, 0, -100.0f}, {0.0f, false, 254, 0.0f},    {10000.0f, false, 255, 10000.0f},
      {5.0f, false, 0, -100.0f},    {100.0f, true, 254, 100.0f},  {-100.0f, true, 0, -100.0f},
      {150.0f, true, 0, -100.0f},   {10000.0f, true, 255, 10000.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(frame_bytes::EncodeMagnitude(c.value, c.withGain), c.stored);
    EXPECT_FLOAT_EQ(frame_bytes::DecodeMagnitude(c.stored, c.withGain), c.read);
  }
  // A phase byte is (phase + 2π) / 2π scaled by 255 and truncated: -0.5 gives trunc(0.9204 * 255)
  // = 234.
  EXPECT_EQ(frame_bytes::EncodePhase(-0.5f), static_cast<std::uint8_t>(std::trunc((-0.5 + 6.283185307179586) / 6.283185307179586 * 255)));
  // A frequency byte is (value - base) / 2 scaled by 255: 3.5 over base 2 gives trunc(191.25) =
  // 191, and byte 255 over base 4 reads back as 6.
  EXPECT_EQ(frame_bytes::EncodeFrequency(3.5f, 2), static_cast<std::uint8_t>(std::trunc(1.5 * 0.5 * 255)));
  EXPECT_FLOAT_EQ(frame_bytes::DecodeFrequency(255, 4), 6.0f);
  // Values with no integer form store 0 instead of converting out of range.
  EXPECT_EQ(frame_bytes::EncodeFrequency(NAN, 0), 0);
  EXPECT_EQ(frame_bytes::EncodePhase(1e30f), 0);
}

TEST(SMSFrameFormat, QuantisedFrameStoresBytesAndReadsThemBack) {
  auto f = smstest::MakeSinusoidFrame(3, 200.0f, 0.0f);
  f->frequencies[0] = 1.0f;
  f->frequencies[1] = 2.5f;
  f->frequencies[2] = 3.0f;
  f->magnitudes[0] = -100.0f;
  f->magnitudes[1] = 0.0f;
  f->magnitudes[2] = kNoMagnitude;
  f->flags |= kFrameFlagSinusoidBytes;
  const std::string bytes = ChunkBytes(*f);
  // Header 8 + tag 4 + time 8 + flags 8 + count 4, then three arrays of 3 bytes.
  ASSERT_EQ(bytes.size(), 8u + 4 + 8 + 8 + 4 + 9 + 4 + 4);
  // Offset 32 is the first frequency byte (8 + 4 + 8 + 8 + 4); frequency 1.0 over base 0 gives
  // 127. Bytes 35 to 37 are the magnitudes, and two 4-byte fields follow the arrays.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[32]), std::trunc((1.0 - 0) * 0.5 * 255));
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[35]), 0);    // -100 dB with gain -> trunc(0) = 0
  // 0 dB is halfway through the -100..100 range: trunc(100 / 200 * 254) = 127.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[36]), 127);  // 0 dB with gain: trunc(100/200*254)
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[37]), 255);
  CSMSFrame back;
  ASSERT_EQ(ReadChunk(back, bytes), 0u);
  EXPECT_FLOAT_EQ(back.frequencies[0], 127.0f / 255 * 2);
  EXPECT_FLOAT_EQ(back.magnitudes[0], -100.0f);
  EXPECT_EQ(back.magnitudes[2], kNoMagnitude);
}

TEST(SMSFrameFormat, ByteFlagWithoutPitchIsDroppedOnWrite) {
  auto f = smstest::MakeSinusoidFrame(2, 100.0f, 0.0f);
  // With pitch gone the writer stores plain floats and clears the byte flag, so frequencies come
  // back exactly.
  f->ReleaseGroups(FrameGroup(g::kPitch), 0, 0);
  f->flags |= kFrameFlagSinusoidBytes;
  CSMSFrame back;
  ASSERT_EQ(ReadChunk(back, ChunkBytes(*f)), 0u);
  EXPECT_FALSE(back.flags & kFrameFlagSinusoidBytes);
  EXPECT_EQ(back.frequencies[1], f->frequencies[1]);
}

TEST(SMSFrameFormat, PitchConversionsOnRead) {
  // 0 Hz has no finite cents value and reads as -FLT_MAX.
  for (auto [hz, cents] : {std::pair{440.0f, 0.0f}, std::pair{880.0f, 1200.0f}, std::pair{0.0f, -FLT_MAX}}) {
    ByteWriter b;
    b.U32(0).F64(0.0).U64(FrameGroup(9)).F32(hz);
    CSMSFrame f;
    ASSERT_EQ(ReadChunk(f, Chunk("FRM2", b.Bytes())), 0u);
    EXPECT_TRUE(f.flags & kFrameFlagPitchInCents);
    EXPECT_NEAR(f.pitch, cents, 1e-3);
  }
}

TEST(SMSFrameFormat, BandLevelsAloneAreFloatsEvenWithTheByteFlag) {
  CSMSFrame f;
  f.AllocateBandArrays(2, FrameGroup(4), 1);
  f.bandLevels[0] = -12.25f;
  f.bandLevels[1] = 3.5f;
  f.flags |= kFrameFlagBandBytes;
  const std::string bytes = ChunkBytes(f);
  ByteWriter expected;
  // Group 4 alone is a count and floats; the band byte flag is still stored in the flags.
  expected.U32(0).F64(0.0).U64(FrameGroup(4) | kFrameFlagBandBytes).U32(2).F32(-12.25f).F32(3.5f);
  EXPECT_EQ(bytes, Chunk("FRM2", expected.Bytes()));
}

TEST(SMSFrameFormat, AnalysisBlockStoresOnlyMaskedFieldsAndATrailingByte) {
  CSMSFrame f;
  SMSFrameRequest r;
  r.mask = FrameGroup(g::kAnalysisBlock);
  f.Allocate(r, 1);
  // Mask bits 0, 14 and 19 select words 1, 131 and 137; word 50 is not selected, so it is dropped
  // and reads back as 0. The body ends with one zero byte.
  f.analysisBlock[0] = (1u << 0) | (1u << 14) | (1u << 19);
  f.SetAnalysisValue(1, 1.0f);
  f.SetAnalysisValue(131, 2.0f);
  f.SetAnalysisValue(137, 3.0f);
  f.SetAnalysisValue(50, 9.0f);  // field 10, not stored
  ByteWriter expected;
  expected.U32(0).F64(0.0).U64(FrameGroup(13)).U32(f.analysisBlock[0]).F32(1.0f).F32(2.0f).F32(3.0f).U8(0);
  EXPECT_EQ(ChunkBytes(f), Chunk("FRM2", expected.Bytes()));
  CSMSFrame back;
  ASSERT_EQ(ReadChunk(back, ChunkBytes(f)), 0u);
  EXPECT_EQ(back.AnalysisValue(137), 3.0f);
  EXPECT_EQ(back.AnalysisValue(50), 0.0f);
}

TEST(SMSFrameFormat, RichFrameSurvivesWriteAndReadByteForByte) {
  auto f = smstest::MakeRichFrame(2.0f);
  const std::string bytes = ChunkBytes(*f);
  CSMSFrame back;
  ASSERT_EQ(ReadChunk(back, bytes), 0u);
  EXPECT_EQ(back.flags, f->flags);
  EXPECT_EQ(ChunkBytes(back), bytes);
  EXPECT_EQ(back.group27SideB[5], f->group27SideB[5]);
  EXPECT_EQ(back.group19Value, 0xCAFEBABEu);
  // Reading again into the same frame reuses its storage and gives the same frame.
  const float* storage = back.frequencies.data();
  ASSERT_EQ(ReadChunk(back, bytes), 0u);
  // The second read finds the arrays already sized and keeps the same storage.
  EXPECT_EQ(back.frequencies.data(), storage);
  EXPECT_EQ(ChunkBytes(back), bytes);
}

TEST(SMSFrameFormat, DataGroupMaskLimitsWrittenGroups) {
  auto f = smstest::MakeRichFrame();
  CSMSFrame back;
  // Clearing bit 1 from the stream's mask keeps group 1 out of the bytes, so the reread frame
  // lacks it while group 0 remains.
  ASSERT_EQ(ReadChunk(back, ChunkBytes(*f, "SMS2", kFrameFullMask & ~FrameGroup(1))), 0u);
  EXPECT_FALSE(back.HasGroup(1));
  EXPECT_TRUE(back.HasGroup(0));
}

TEST(SMSFrameFormat, DescriptorMakesThinEnvelopes) {
  auto f = smstest::MakeRichFrame();
  const std::string bytes = ChunkBytes(*f);
  CSMSFrame back;
  // With this descriptor set before Read, the group 23 and 37 envelopes come back as CThinEnvelope
  // with steps 2 and 3.
  const std::uint32_t descriptor[6] = {0, 0, 1, 2, 1, 3};
  back.descriptor = descriptor;
  ASSERT_EQ(ReadChunk(back, bytes), 0u);
  auto* thin23 = dynamic_cast<CThinEnvelope*>(back.excitationEnvelope.get());
  auto* thin37 = dynamic_cast<CThinEnvelope*>(back.group37Envelope.get());
  ASSERT_NE(thin23, nullptr);
  ASSERT_NE(thin37, nullptr);
  EXPECT_EQ(thin23->GetThinStep(), 2u);
  EXPECT_EQ(thin37->GetThinStep(), 3u);
}

TEST(SMSFrameFormat, ManyStoredResonancesKeep25) {
  ByteWriter b;
  b.U32(0).F64(0.0).U64(FrameGroup(21)).U32(27);
  // 27 resonances are stored; Read still returns 0 but keeps only the first 25.
  for (int i = 0; i < 27; ++i) b.F64(100.0 * (i + 1)).F64(-1.0).F64(50.0);
  b.Bytes();
  CSMSFrame f;
  ASSERT_EQ(ReadChunk(f, Chunk("FRM2", b.Bytes())), 0u);
  EXPECT_EQ(f.resonanceCount, 25);
  EXPECT_EQ(f.resonances[24]->frequency, 2500.0);
}

}  // namespace
