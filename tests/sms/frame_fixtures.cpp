/*
 * Builds test frames and moves them through in-memory chunk streams. MakeRichFrame asks Allocate
 * for every group with fixed counts, then fills each group with a pattern shifted by `seed`, so
 * two seeds give frames that differ in every field. MakeSinusoidFrame fills only the sinusoid
 * arrays, pitch and sinusoid gain. ChunkBytes sets a container tag and a data-group mask on a
 * stream before Write and returns the whole file, header included. ReadChunk reads one chunk under
 * a chosen tag. Tests compare ChunkBytes outputs to check round trips byte for byte.
 */
#include "frame_fixtures.h"

#include <cstring>

#include "voicedb/data_file.h"

namespace smstest {

namespace g = frame_group;

std::unique_ptr<CSMSFrame> MakeRichFrame(float seed) {
  auto f = std::make_unique<CSMSFrame>();
  SMSFrameRequest r;
  r.mask = kFrameFullMask;
  r.sinusoidCount = 6;
  r.bandCount = 5;
  r.sampleCount = 7;
  r.codeCount = 5;
  r.group32Count = 3;
  r.group33Count = 2;
  r.group34Count = 4;
  r.resonanceCount = 4;
  r.excitationResonanceCount = 1;
  // The loops below index up to the counts requested here (6 sinusoids, 5 bands, 7 samples, 5
  // codes, 3, 2 and 4 group values, 4 resonances, 1 excitation resonance), so changing a count
  // means changing its loop bound too.
  f->Allocate(r, 1);
  f->tag = 77;
  f->time = 0.125 * seed;
  for (int i = 0; i < 6; ++i) {
    f->frequencies[i] = 100.0f * (i + 1) + seed;
    f->magnitudes[i] = -10.0f - i - seed;
    f->phases[i] = 0.1f * (i + 1) + 0.01f * seed;
  }
  for (int i = 0; i < 5; ++i) {
    f->bandLevels[i] = -40.0f + i + seed;
    f->bandPhases[i] = 0.2f * i + 0.02f * seed;
  }
  // Sample i is 100 * i - 300 + seed, so with seed 1 the values run -299, -199, ..., 301, well
  // inside the 16-bit range.
  for (int i = 0; i < 7; ++i) f->samples[i] = static_cast<std::int16_t>(100 * i - 300 + static_cast<int>(seed));
  f->magnitudeEnvelope->SetValue(0.5, -20.0f + seed);
  f->bandEnvelope->SetValue(0.0, -5.0f - seed);
  f->flags |= kFrameFlagPitchInCents;
  f->pitch = 300.0f + seed;
  f->voicedValue = 0.75f + 0.01f * seed;
  f->sinusoidGain = 3.0f + seed;
  f->bandGain = -4.0f + seed;
  f->sampleGain = 0.5f * seed;
  // Word 0 acts as the field mask: the format test shows that only fields whose bits are set there
  // are stored. Here the low 20 bits are set, and the loop fills every other word except 132.
  f->analysisBlock[0] = 0xFFFFF;
  for (int w = 1; w < kAnalysisBlockWords; ++w) {
    if (w != 132) f->SetAnalysisValue(w, 0.001f * w + seed);
  }
  for (int i = 0; i < 13; ++i) f->featureBlock[i] = 13.0f * i + seed;
  f->group37Envelope->SetValue(0.25, 1234.0f + seed);
  for (int i = 0; i < kGroup27MainBytes; ++i) f->group27Main[i] = static_cast<std::uint8_t>(i * 3 + 1);
  for (int i = 0; i < kGroup27SideBytes; ++i) {
    f->group27SideA[i] = static_cast<std::uint8_t>(i * 5 + 2);
    f->group27SideB[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  // Bytes from kGroup14StoredBytes onward stay 0; only the leading part carries the pattern.
  for (int i = 0; i < kGroup14Bytes; ++i) f->group14Block[i] = i < kGroup14StoredBytes ? static_cast<std::uint8_t>(200 - i) : 0;
  for (int i = 0; i < 5; ++i) f->codes[i] = 10 * i + 1;
  // The warp envelope gets a 0 to 100 range before its point is set, unlike the other envelopes,
  // which keep their defaults.
  f->warpEnvelope->Configure(3, 1, 1, 0.0f, 100.0f, 0.0f, 1, 0, 0);
  f->warpEnvelope->SetValue(0.3, 0.35f);
  f->group18Byte = 0x5A;
  f->group19Value = 0xCAFEBABE;
  for (int i = 0; i < 4; ++i) f->resonances[i]->Set(500.0 * (i + 1) + seed, -6.0 * i - seed, 60.0 + 10 * i);
  f->excitationGain = -3.5f + seed;
  f->excitationSlopeDepth = 9.0f + seed;
  f->excitationSlope = -0.00025f;
  f->excitationResonances[0]->Set(180.0 + seed, -15.0, 210.0);
  f->excitationEnvelope->SetValue(0.5, -7.0f - seed);
  for (int i = 0; i < 3; ++i) f->group32Values[i] = 32.0f + i + seed;
  for (int i = 0; i < 2; ++i) {
    f->group33ValuesA[i] = 33.0f + i + seed;
    f->group33ValuesB[i] = -33.0f - i - seed;
  }
  for (int i = 0; i < kGroup33BlockBytes; ++i) f->group33Block[i] = static_cast<std::uint8_t>(255 - i);
  f->group33ValueC = 0x11223344;
  f->group33ValueD = 0x55667788;
  for (int i = 0; i < 4; ++i) f->group34Values[i] = 34.0f * (i + 1) + seed;
  return f;
}

std::unique_ptr<CSMSFrame> MakeSinusoidFrame(std::int32_t count, float pitchHz, float seed) {
  auto f = std::make_unique<CSMSFrame>();
  SMSFrameRequest r;
  r.mask = kFrameSinusoidGroups | FrameGroup(g::kPitch) | FrameGroup(g::kSinusoidGain);
  r.sinusoidCount = count;
  f->Allocate(r, 1);
  f->pitch = pitchHz;
  f->sinusoidGain = 0.0f;
  for (int i = 0; i < count; ++i) {
    // Frequencies are harmonics of pitchHz plus seed: pitch 200 with seed 0 gives 200, 400, 600.
    f->frequencies[i] = pitchHz * (i + 1) + seed;
    f->magnitudes[i] = -20.0f - 2.0f * i + seed;
    f->phases[i] = 0.3f * i + 0.1f * seed;
  }
  return f;
}

std::string ChunkBytes(CChunk& chunk, const char* containerTag, std::uint64_t mask) {
  std::unique_ptr<CDataFile> file = CDataFile::CreateInMemory();
  CChunkStream stream(file.get(), 0);
  // Exactly four bytes are copied, so the tag must be at least four characters; the mask set next
  // limits which groups Write stores.
  std::memcpy(stream.containerTag, containerTag, 4);
  stream.dataGroupMask = mask;
  chunk.Write(stream);
  const auto& bytes = file->Bytes();
  return std::string(bytes.begin(), bytes.end());
}

std::uint32_t ReadChunk(CChunk& chunk, const std::string& bytes, const char* containerTag) {
  std::unique_ptr<CDataFile> file = CDataFile::FromBytes(bytes);
  CChunkStream stream(file.get(), 0);
  std::memcpy(stream.containerTag, containerTag, 4);
  // Returns Read's status unchanged; the tests treat 0 as success.
  return chunk.Read(stream);
}

}  // namespace smstest
