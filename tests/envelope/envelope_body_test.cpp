// The stored "ENV " body: golden bytes of every form, quantisation, thinning, re-reading.
#include <gtest/gtest.h>

#include <string>

#include "byte_writer.h"
#include "support/allocation_counter.h"
#include "sms/envelope.h"
#include "sms/thin_envelope.h"
#include "voicedb/data_file.h"

using voicedbtest::ByteWriter;

namespace {

// Writes through an in-memory file and returns exactly the bytes written, so tests can compare
// whole bodies.
std::string Body(CEnvelope& e) {
  auto file = CDataFile::CreateInMemory();
  CChunkStream stream(file.get(), 0);
  EXPECT_EQ(e.WriteBody(stream), 0u);
  return std::string(file->Bytes().begin(), file->Bytes().end());
}

std::uint32_t ReadBody(CEnvelope& e, const std::string& bytes) {
  auto file = CDataFile::FromBytes(bytes);
  CChunkStream stream(file.get(), 0);
  return e.ReadBody(stream);
}

// A point envelope in -10..10 with points (0, -10), (0.5, 5), (1, 10).
void ThreePoints(CEnvelope& e, std::uint8_t kind) {
  e.Configure(kind, 1, 1, -10.0f, 10.0f, 0.0f, 0, 0, 0);
  e.SetValue(0.0, -10.0f);
  e.SetValue(0.5, 5.0f);
  e.SetValue(1.0, 10.0f);
}

}  // namespace

TEST(EnvelopeBody, GoldenBytesOfEveryForm) {
  struct Case {
    const char* what;
    std::uint8_t kind;
    std::uint8_t quantisation;
    std::string expected;
  };
  // Flag bits that each case ORs into the body's first word.
  const std::uint32_t real = 0x20000, linear = 0x40000, byRef = 0x10000, inlined = 0x800000;
  std::vector<Case> cases;
  {
    ByteWriter w;
    // The second word equals the number of payload bytes after the three header floats. Six f32
    // give 24, three u16 plus three u8 give 9, and six u16 give 12.
    w.U32(2 | inlined | real | linear).U32(24).F32(-10).F32(10).F32(0);
    w.F32(0.0f).F32(-10).F32(0.5f).F32(5).F32(1.0f).F32(10);
    cases.push_back({"points f32", 3, 0, w.Bytes()});
  }
  {
    ByteWriter w;
    w.U32(2 | inlined | real | linear | 0x200000).U32(9).F32(-10).F32(10).F32(0);
    // Positions 0, 0.5 and 1 become 0, 32767 and 65535. The value 5 lies at 0.75 of -10..10, which
    // is 191 of 255 here (191.25 truncated) and 49151 of 65535 below.
    w.U16(0).U16(32767).U16(65535).U8(0).U8(191).U8(255);
    cases.push_back({"points 8-bit", 3, 1, w.Bytes()});
  }
  {
    ByteWriter w;
    w.U32(2 | byRef | real | linear | 0x400000).U32(12).F32(-10).F32(10).F32(0);
    w.U16(0).U16(32767).U16(65535).U16(0).U16(49151).U16(65535);
    cases.push_back({"reference points 16-bit", 1, 2, w.Bytes()});
  }
  for (const Case& c : cases) {
    CEnvelope e;
    ThreePoints(e, c.kind);
    e.SetQuantisation(c.quantisation);
    EXPECT_EQ(Body(e), c.expected) << c.what;
  }

  // A flat two-point list is stored as one value; one sample too, whatever the quantisation.
  CEnvelope flat;
  // The flat value 25 in 0..100 becomes 63 of 255 (63.75 truncated).
  flat.Configure(3, 1, 3, 0.0f, 100.0f, 25.0f, 0, 0, 1);
  flat.SetQuantisation(1);
  ByteWriter f;
  f.U32(1 | inlined | real | 0x1000000 | 0x80000 | 0x200000).U32(1).F32(0).F32(100).F32(25).U8(63);
  EXPECT_EQ(Body(flat), f.Bytes());
  CEnvelope one(3);
  one.SetQuantisation(2);
  ByteWriter o;
  o.U32(1 | real | linear | 0x400000).U32(4).F32(-200).F32(200).F32(0).F32(0);
  EXPECT_EQ(Body(one), o.Bytes());
  CEnvelope samples;
  samples.Configure(2, 2, 2, 0.0f, 9.0f, 1.0f, 3, 1, 0);
  ByteWriter s;
  // The three samples are never set, and each is stored as the float 1.
  s.U32(3 | 0x100000).U32(12).F32(0).F32(9).F32(1).F32(1).F32(1).F32(1);
  EXPECT_EQ(Body(samples), s.Bytes());
}

TEST(EnvelopeBody, QuantisedFormsReadBackWithinTheirSteps) {
  for (std::uint8_t q : {0, 1, 2}) {
    CEnvelope e;
    e.Configure(1, 1, 1, -100.0f, 100.0f, 0.0f, 0, 0, 0);
    // Nineteen points with values from -81 to 81 in steps of 9. The extra 0.001 keeps every
    // position off a 1/20 step.
    for (int i = 1; i < 20; ++i) e.SetValue(i / 20.0 + 0.001, static_cast<float>(i * 9 - 90));
    e.SetQuantisation(q);
    CEnvelope back;
    ASSERT_EQ(ReadBody(back, Body(e)), 0u);
    EXPECT_EQ(back.GetKind(), 3);  // a stored reference list reads back inline
    ASSERT_EQ(back.GetPointCount(), e.GetPointCount());
    // Unquantised positions read back almost exactly. Quantised positions may be off by one 16-bit
    // step, and values by one step of the 200-wide range in 255 or 65535 steps.
    double positionStep = q == 0 ? 1e-7 : 1.0 / 65535;
    double valueStep = q == 0 ? 0.0 : (q == 1 ? 200.0 / 255 : 200.0 / 65535);
    for (std::int32_t i = 0; i < e.GetPointCount(); ++i) {
      EXPECT_NEAR(back.PointAt(i).position, e.PointAt(i).position, positionStep) << int(q) << " " << i;
      EXPECT_NEAR(back.PointAt(i).value, e.PointAt(i).value, valueStep + 1e-4) << int(q) << " " << i;
    }
  }
  // Minimum equal to maximum: values are stored as 0 and read back as that value.
  CEnvelope fixed;
  fixed.Configure(3, 1, 1, 3.0f, 3.0f, 3.0f, 4, 1, 0);
  fixed.SetQuantisation(1);
  std::string bytes = Body(fixed);
  // The last four bytes hold the four 8-bit values, all zero because the minimum equals the
  // maximum.
  EXPECT_EQ(bytes.substr(20 + 8), std::string(4, '\0'));
  CEnvelope back;
  ASSERT_EQ(ReadBody(back, bytes), 0u);
  for (std::int32_t i = 0; i < back.GetPointCount(); ++i) EXPECT_EQ(back.PointAt(i).value, 3.0f);
  EXPECT_EQ(back.IsUniform(), 1u);
}

TEST(EnvelopeBody, SampledRoundTripAndMissingFile) {
  CEnvelope e;
  e.Configure(2, 1, 3, -5.0f, 5.0f, 0.0f, 6, 0, 1);
  for (int i = 0; i < 6; ++i) e.SetPointValue(i, i - 2.5f);
  CEnvelope back;
  ASSERT_EQ(ReadBody(back, Body(e)), 0u);
  EXPECT_EQ(back.GetKind(), 2);
  EXPECT_EQ(back.GetInterpolation(), 3);
  EXPECT_EQ(back.GetFloorGate(), 1u);
  ASSERT_EQ(back.GetSampleCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back.GetPointValue(i), i - 2.5f);
  CChunkStream none;
  // A stream with no file fails both reading and writing with 4.
  EXPECT_EQ(back.ReadBody(none), 4u);
  EXPECT_EQ(back.WriteBody(none), 4u);
}

TEST(EnvelopeBody, ThinEnvelopeKeepsEveryNthAndTheLast) {
  CEnvelope samples;
  samples.Configure(2, 1, 1, 0.0f, 100.0f, 0.0f, 10, 0, 0);
  for (int i = 0; i < 10; ++i) samples.SetPointValue(i, static_cast<float>(i));
  const std::string sampleBody = Body(samples);
  struct Case {
    std::uint32_t step;
    std::vector<float> kept;
  };
  // The sample values equal their indices. A step of 20, larger than the count, keeps only the
  // last sample, and a step of 1 keeps all of them.
  for (const Case& c : {Case{3, {0, 3, 9}}, Case{20, {9}}, Case{1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}}) {
    CThinEnvelope thin(c.step);
    ASSERT_EQ(ReadBody(thin, sampleBody), 0u);
    ASSERT_EQ(thin.GetSampleCount(), static_cast<std::int32_t>(c.kept.size())) << c.step;
    for (std::size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(thin.GetPointValue(static_cast<int>(i)), c.kept[i]);
  }

  CEnvelope points;
  points.Configure(3, 1, 1, 0.0f, 100.0f, 0.0f, 5, 1, 0);
  for (int i = 0; i < 5; ++i) points.SetPointValue(i, 10.0f * i);
  CThinEnvelope thin(2);
  ASSERT_EQ(ReadBody(thin, Body(points)), 0u);
  // Of five points, thinning by 2 keeps the first (0 at 0) and the last (40 at 1).
  ASSERT_EQ(thin.GetPointCount(), 2);
  EXPECT_EQ(thin.PointAt(0).value, 0.0f);
  EXPECT_EQ(thin.PointAt(1).value, 40.0f);
  EXPECT_EQ(thin.PointAt(1).position, 1.0);

  CEnvelope flat(0);
  // A flat envelope set through kEnvelopeWholePosition reads back into a thin envelope as two
  // points, at 0 and 1, that both hold 12.
  flat.SetValue(kEnvelopeWholePosition, 12.0f);
  CThinEnvelope thinFlat(7);
  ASSERT_EQ(ReadBody(thinFlat, Body(flat)), 0u);
  ASSERT_EQ(thinFlat.GetPointCount(), 2);
  EXPECT_EQ(thinFlat.GetValue(0.0), 12.0f);
  EXPECT_EQ(thinFlat.GetValue(1.0), 12.0f);
}

TEST(EnvelopeBody, RereadingAllocatesNothing) {
  CEnvelope source;
  source.Configure(3, 1, 1, -100.0f, 100.0f, 0.0f, 0, 0, 0);
  for (int i = 1; i < 40; ++i) source.SetValue(i / 41.0, static_cast<float>(i));
  source.SetQuantisation(2);
  auto file = CDataFile::FromBytes(Body(source));
  CEnvelope target;
  {
    // The first read sizes the target's storage, and the stream ends with this block. Re-reading
    // the same body into the same target must then allocate nothing.
    CChunkStream stream(file.get(), 0);
    ASSERT_EQ(target.ReadBody(stream), 0u);
  }
  CChunkStream again(file.get(), 0);
  testsupport::AllocationScope scope;
  ASSERT_EQ(target.ReadBody(again), 0u);
  EXPECT_EQ(scope.Stop().count, 0u);
  EXPECT_EQ(target.GetPointCount(), source.GetPointCount());
}
