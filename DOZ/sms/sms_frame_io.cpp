// Stored form of a spectral frame ("FRM2", older "FRM ").
#include <cmath>
#include <cstring>
#include <new>

#include "sms/frame_byte_forms.h"
#include "sms/sms_frame.h"
#include "sms/thin_envelope.h"

namespace {

namespace g = frame_group;
// Maps a group number to its bit in the frame's u64 flags.
constexpr std::uint64_t Bit(int b) { return FrameGroup(b); }
// Status for a stream with no file behind it; ReadBody and WriteBody return it before reading or
// writing anything.
constexpr std::uint32_t kNoFile = 6;

// One field of the analysis block: the index of its first word in analysisBlock (word 0 holds the
// field mask) and its length in 32-bit words.
struct AnalysisField {
  std::int32_t firstWord;
  std::int32_t words;
};

// Field-mask bit k of the analysis block -> its words.
constexpr AnalysisField kAnalysisFields[20] = {
    {1, 1},  {2, 1},  {3, 1},  {4, 1},  {5, 1},   {6, 1},   {7, 1},   {8, 1},   {9, 1},   {10, 1},
    {11, 40}, {51, 40}, {91, 20}, {111, 20}, {131, 1}, {133, 1}, {134, 1}, {135, 1}, {136, 1}, {137, 1}};

// Only containers tagged "SMS2" store the excitation slope depth; ReadBody and WriteBody both test
// this, so the two sides agree on the layout.
bool IsSms2(const CChunkStream& stream) { return std::memcmp(stream.containerTag, "SMS2", 4) == 0; }

// A stored count: an i32 in a u32. Negative counts are refused.
bool ReadCount(CChunkStream& stream, std::int32_t& count) {
  // The count is read as unsigned so that values that would be negative as i32 can be told apart.
  std::uint32_t raw = 0;
  stream.Read32(raw);
  if (stream.Failed()) return false;
  // Anything above 0x7FFFFFFF, such as 0x80000000, would turn negative when cast. Instead it marks
  // the stream failed, so every later check of Failed() sees the error too.
  if (raw > 0x7FFFFFFFu) {
    stream.SetFailed();
    return false;
  }
  count = static_cast<std::int32_t>(raw);
  return true;
}

// A count of zero or less reads nothing and counts as success. Otherwise Require is asked for n
// items of 4 bytes before the single array read.
bool ReadFloats(CChunkStream& stream, float* out, std::int32_t n) {
  if (n <= 0) return true;
  if (!stream.Require(static_cast<std::uint64_t>(n), 4)) return false;
  stream.ReadArray32(out, static_cast<std::size_t>(n));
  return !stream.Failed();
}

// A missing array is written as n zeros, so the stored layout still matches the count already
// written ahead of it.
void WriteFloats(CChunkStream& stream, const float* in, std::int32_t n) {
  if (in == nullptr) {
    for (std::int32_t i = 0; i < n; ++i) stream.Write32(0.0f);
    return;
  }
  for (std::int32_t i = 0; i < n; ++i) stream.Write32(in[i]);
}

// If the descriptor's flag word is set, this makes a thin envelope built from the following word;
// otherwise it makes a plain envelope. Because of nothrow the result can be null, and ReadEnvelope
// handles that.
std::unique_ptr<CEnvelope> MakeFrameEnvelope(const std::uint32_t* descriptor, int flagWord) {
  if (descriptor != nullptr && descriptor[flagWord] != 0) {
    return std::unique_ptr<CEnvelope>(new (std::nothrow) CThinEnvelope(descriptor[flagWord + 1]));
  }
  return std::unique_ptr<CEnvelope>(new (std::nothrow) CEnvelope());
}

// A null envelope (failed allocation) or a nonzero status from the envelope's own Read both mark
// the stream failed, so ReadBody's fail path runs.
bool ReadEnvelope(CChunkStream& stream, std::unique_ptr<CEnvelope>& envelope) {
  if (!envelope) {
    stream.SetFailed();
    return false;
  }
  std::uint32_t status = envelope->Read(stream);
  if (status != 0) stream.SetFailed();
  return status == 0;
}

}  // namespace

// Returns the OR of the byte counts, not their sum. The block is zero-filled first, so fields
// whose mask bit is clear read as 0. For example, mask 0x401 reads word 1 and then words 11-50.
std::uint32_t CSMSFrame::ReadAnalysisBlock(CChunkStream& stream) {
  std::uint32_t got = 0;
  if (!analysisBlock.Reserve(kAnalysisBlockWords)) {
    stream.SetFailed();
    return 0;
  }
  analysisBlock.Fill(0, kAnalysisBlockWords, 0u);
  std::uint32_t mask = 0;
  got |= static_cast<std::uint32_t>(stream.Read32(mask));
  analysisBlock[0] = mask;
  // Only the 20 mask bits that have a table entry are read; higher bits in the stored mask are
  // kept in word 0 but read nothing.
  for (int bit = 0; bit < 20; ++bit) {
    if (!(mask & (1u << bit))) continue;
    const AnalysisField& f = kAnalysisFields[bit];
    // One read per field; the OR of the counts the words' own reads would give (4 for each
    // whole word, the bytes of a word cut short).
    const std::size_t bytes = stream.ReadArray32(analysisBlock.data() + f.firstWord, static_cast<std::size_t>(f.words));
    got |= (bytes >= 4 ? 4u : 0u) | static_cast<std::uint32_t>(bytes % 4);
  }
  // The single byte after the fields pairs with the zero byte that WriteAnalysisBlock writes last.
  std::uint8_t trailing = 0;
  got |= static_cast<std::uint32_t>(stream.ReadBytes(&trailing, 1));
  return got;
}

// With no block, only a zero mask and the trailing byte are written. Unlike the reader, the byte
// counts are summed.
std::uint32_t CSMSFrame::WriteAnalysisBlock(CChunkStream& stream) const {
  const std::uint32_t mask = analysisBlock.data() ? analysisBlock[0] : 0;
  std::uint32_t put = static_cast<std::uint32_t>(stream.Write32(mask));
  for (int bit = 0; bit < 20; ++bit) {
    if (!(mask & (1u << bit))) continue;
    const AnalysisField& f = kAnalysisFields[bit];
    for (std::int32_t w = 0; w < f.words; ++w) put += static_cast<std::uint32_t>(stream.Write32(analysisBlock[f.firstWord + w]));
  }
  const std::uint8_t zero = 0;
  put += static_cast<std::uint32_t>(stream.WriteBytes(&zero, 1));
  return put;
}

// 36 bytes are reserved, but only 35 (28 + 7) are stored. The last reserved byte is not filled
// from the stream.
std::uint32_t CSMSFrame::ReadGroup14Block(CChunkStream& stream) {
  if (!group14Block.Reserve(kGroup14Bytes)) {
    stream.SetFailed();
    return 0;
  }
  std::uint32_t got = static_cast<std::uint32_t>(stream.ReadBytes(group14Block.data(), 28));
  got += static_cast<std::uint32_t>(stream.ReadBytes(group14Block.data() + 28, 7));
  return got;
}

// The block is copied into a zeroed buffer, so a frame without the block still writes 35 zero
// bytes.
std::uint32_t CSMSFrame::WriteGroup14Block(CChunkStream& stream) const {
  std::uint8_t bytes[kGroup14Bytes] = {};
  if (group14Block.data()) std::memcpy(bytes, group14Block.data(), kGroup14Bytes);
  std::uint32_t put = static_cast<std::uint32_t>(stream.WriteBytes(bytes, 28));
  put += static_cast<std::uint32_t>(stream.WriteBytes(bytes + 28, 7));
  return put;
}

// ---------------------------------------------------------------------------------------

std::uint32_t CSMSFrame::ReadBody(CChunkStream& stream) {
  // Returns without touching the frame, so its existing groups survive when there is no file.
  if (!stream.HasFile()) return kNoFile;
  // Every group is released first, so no data from the frame's earlier contents outlives the read.
  ReleaseGroups(kFrameFullMask, 1, 0);

  // The old id decides the layout and must be tested before it is replaced below. "FRM " stores
  // 32-bit flags, so groups 32 and above are never set for such frames.
  const bool legacy = id_ == MakeChunkId("FRM ");
  stream.Read32(tag);
  stream.Read64(time);
  if (legacy) {
    std::uint32_t low = 0;
    stream.Read32(low);
    flags = low;
  } else {
    stream.Read64(flags);
  }
  // From here on the frame counts as "FRM2", so a later WriteBody stores it in the 64-bit-flag
  // form.
  id_ = MakeChunkId("FRM2");
  const std::uint64_t stored = flags;
  auto has = [&](int b) { return (flags & Bit(b)) != 0; };
  // On any failure the stream is marked failed, every group is released and flags is zeroed,
  // leaving an empty frame and the status kChunkBadData.
  auto fail = [&]() -> std::uint32_t {
    stream.SetFailed();
    ReleaseGroups(kFrameFullMask, 1, 0);
    flags = 0;
    return kChunkBadData;
  };
  // Catches a header cut short as well as a time that is NaN or infinite.
  if (stream.Failed() || !std::isfinite(time)) return fail();
  // Groups are set by what follows; the format flags are taken as stored.
  flags = stored & (kFrameFormatFlags | kFrameFullMask);

  // Sinusoids.
  if (flags & kFrameSinusoidGroups) {
    std::int32_t n = 0;
    std::uint32_t raw = 0;
    stream.Read32(raw);
    if (stream.Failed()) return fail();
    // This count is not checked for sign. A count below 1, including a raw value above 0x7FFFFFFF,
    // clears the sinusoid groups instead of failing, and nothing more is read for them.
    n = static_cast<std::int32_t>(raw);
    if (n < 1) {
      flags &= ~kFrameSinusoidGroups;
      sinusoidCount = 0;
    } else {
      const bool bytes = (flags & kFrameFlagSinusoidBytes) != 0;
      // The space check covers only the arrays that are present. For example, n = 100 with all
      // three groups stored as floats asks for 300 items of 4 bytes.
      if (!stream.CanHold(static_cast<std::uint64_t>(n) * (has(0) + has(1) + has(2)), bytes ? 1 : 4)) return fail();
      sinusoidCount = n;
      const bool withGain = has(g::kSinusoidGain);
      struct {
        int bit;
        FrameArray<float>* array;
      } order[3] = {{g::kFrequencies, &frequencies}, {g::kMagnitudes, &magnitudes}, {g::kPhases, &phases}};
      for (auto& o : order) {
        if (!has(o.bit)) continue;
        if (!o.array->Reserve(n)) return fail();
        float* out = o.array->data();
        if (!bytes) {
          if (!ReadFloats(stream, out, n)) return fail();
          continue;
        }
        // Byte forms go through byteScratch and are decoded per element. A frequency's decoding
        // also depends on its index i.
        if (!byteScratch.Reserve(n)) return fail();
        stream.ReadBytes(byteScratch.data(), static_cast<std::size_t>(n));
        if (stream.Failed()) return fail();
        for (std::int32_t i = 0; i < n; ++i) {
          std::uint8_t b = byteScratch[i];
          if (o.bit == g::kFrequencies) out[i] = frame_bytes::DecodeFrequency(b, i);
          else if (o.bit == g::kMagnitudes) out[i] = frame_bytes::DecodeMagnitude(b, withGain);
          else out[i] = frame_bytes::DecodePhase(b);
        }
      }
    }
  }

  // Bands.
  if (flags & kFrameBandGroups) {
    std::int32_t n = 0;
    if (!ReadCount(stream, n)) return fail();
    const bool both = has(g::kBandLevels) && has(g::kBandPhases);
    // Levels are bytes only when both band groups are present and the byte flag is set; phases
    // follow the flag alone. This mirrors the writer at the writeBand calls.
    const bool bytes = both ? (flags & kFrameFlagBandBytes) != 0 : false;
    const bool phaseBytes = (flags & kFrameFlagBandBytes) != 0;
    // The need is counted in bytes. For example, n = 10 with both groups and the byte flag needs
    // 20 bytes; levels alone with the flag set need 40, because levels are then floats.
    const std::uint64_t need = static_cast<std::uint64_t>(n) * ((has(4) ? (bytes ? 1 : 4) : 0) + (has(5) ? (phaseBytes ? 1 : 4) : 0));
    if (!stream.CanHold(need, 1)) return fail();
    bandCount = n;
    const bool withGain = has(g::kBandGain);
    auto readBand = [&](FrameArray<float>& array, bool asBytes, bool isPhase) -> bool {
      if (!array.Reserve(n)) return false;
      // A zero count still reserves the array but reads nothing.
      if (n == 0) return true;
      if (!asBytes) return ReadFloats(stream, array.data(), n);
      if (!byteScratch.Reserve(n)) return false;
      stream.ReadBytes(byteScratch.data(), static_cast<std::size_t>(n));
      for (std::int32_t i = 0; i < n; ++i) {
        array[i] = isPhase ? frame_bytes::DecodePhase(byteScratch[i]) : frame_bytes::DecodeMagnitude(byteScratch[i], withGain);
      }
      return !stream.Failed();
    };
    if (has(g::kBandLevels) && !readBand(bandLevels, bytes, false)) return fail();
    if (has(g::kBandPhases) && !readBand(bandPhases, phaseBytes, true)) return fail();
  }

  // Samples.
  if (has(g::kSamples)) {
    std::int32_t n = 0;
    if (!ReadCount(stream, n)) return fail();
    // Each sample takes 2 bytes. The individual Read16 calls are not checked one by one; the
    // Failed() test after the fixed-size groups catches a short read.
    if (!stream.Require(static_cast<std::uint64_t>(n), 2)) return fail();
    if (!samples.Reserve(n)) return fail();
    sampleCount = n;
    for (std::int32_t i = 0; i < n; ++i) stream.Read16(samples[i]);
  }

  // These scalar reads are checked only by the Failed() test further down.
  if (has(g::kPitch)) stream.Read32(pitch);
  if (has(g::kVoicedValue)) stream.Read32(voicedValue);
  if (has(g::kSinusoidGain)) stream.Read32(sinusoidGain);
  if (has(g::kBandGain)) stream.Read32(bandGain);
  if (has(g::kSampleGain)) stream.Read32(sampleGain);
  // The return value is ignored. A failed reservation inside ReadAnalysisBlock reaches this code
  // through the stream's failed flag.
  if (has(g::kAnalysisBlock)) ReadAnalysisBlock(stream);
  if (has(g::kFeatureBlock)) {
    if (!featureBlock.Reserve(kFeatureBlockValues)) return fail();
    for (std::int32_t i = 0; i < kFeatureBlockValues; ++i) stream.Read32(featureBlock[i]);
  }
  if (has(g::kGroup37Envelope)) {
    // An existing envelope is kept and read into; a new one is made only when none exists, chosen
    // by descriptor words 4 and 5.
    if (!group37Envelope) group37Envelope = MakeFrameEnvelope(descriptor, 4);
    if (!ReadEnvelope(stream, group37Envelope)) return fail();
  }
  if (has(g::kGroup27Blocks)) {
    if (!group27Main.Reserve(kGroup27MainBytes) || !group27SideA.Reserve(kGroup27SideBytes) ||
        !group27SideB.Reserve(kGroup27SideBytes)) {
      return fail();
    }
    // Three fixed records: 372 bytes, then two of 76.
    stream.ReadBytes(group27Main.data(), kGroup27MainBytes);
    stream.ReadBytes(group27SideA.data(), kGroup27SideBytes);
    stream.ReadBytes(group27SideB.data(), kGroup27SideBytes);
  }
  if (has(g::kGroup14Block)) ReadGroup14Block(stream);
  if (stream.Failed()) return fail();

  // Reads a count, then that many floats. The count field is assigned only after the space check
  // and reservation succeed.
  auto readArray = [&](FrameArray<float>& array, std::int32_t& count) -> bool {
    std::int32_t n = 0;
    if (!ReadCount(stream, n)) return false;
    if (!stream.CanHold(static_cast<std::uint64_t>(n), 4) || !array.Reserve(n)) return false;
    count = n;
    return ReadFloats(stream, array.data(), n);
  };
  if (has(g::kGroup32) && !readArray(group32Values, group32Count)) return fail();
  if (has(g::kGroup33)) {
    if (!readArray(group33ValuesA, group33Count)) return fail();
    // The second array reuses the first array's count and has no count of its own in the stream.
    if (!group33ValuesB.Reserve(group33Count) || !ReadFloats(stream, group33ValuesB.data(), group33Count)) return fail();
    if (!group33Block.Reserve(kGroup33BlockBytes)) return fail();
    stream.ReadBytes(group33Block.data(), kGroup33BlockBytes);
    stream.Read32(group33ValueC);
    stream.Read32(group33ValueD);
  }
  if (has(g::kGroup34) && !readArray(group34Values, group34Count)) return fail();
  if (has(g::kCodes)) {
    std::int32_t n = 0;
    // Each code is one 32-bit value; Require checks n of them before reserving.
    if (!ReadCount(stream, n) || !stream.Require(static_cast<std::uint64_t>(n), 4) || !codes.Reserve(n)) return fail();
    codeCount = n;
    for (std::int32_t i = 0; i < n; ++i) stream.Read32(codes[i]);
  }
  if (has(g::kGroup18Byte)) stream.ReadBytes(&group18Byte, 1);
  if (has(g::kGroup19Value)) stream.Read32(group19Value);
  if (stream.Failed()) return fail();

  // Resonance triples go through the scratch buffer; at most the slot table is kept.
  auto readTriples = [&](std::int32_t n) -> bool {
    // Each triple is three doubles, 24 bytes. All n triples are read, even when fewer are kept, so
    // the stream stays in step.
    if (!stream.Require(static_cast<std::uint64_t>(n), 24)) return false;
    if (!resonanceScratch.Reserve(static_cast<std::int64_t>(n) * 3)) return false;
    stream.ReadArray64(resonanceScratch.data(), static_cast<std::size_t>(n) * 3);
    return !stream.Failed();
  };
  if (has(g::kResonances)) {
    std::int32_t n = 0;
    if (!ReadCount(stream, n) || !readTriples(n)) return fail();
    // At most kMaxFrameResonances are kept. For example, 30 stored triples are all read and the
    // first 25 are kept.
    resonanceCount = std::min(n, kMaxFrameResonances);
    if (!EnsureResonanceSlots(resonanceCount)) return fail();
    for (std::int32_t i = 0; i < resonanceCount; ++i) {
      resonances[i]->Set(resonanceScratch[3 * i], resonanceScratch[3 * i + 1], resonanceScratch[3 * i + 2]);
    }
  }
  if (has(g::kExcitation)) {
    stream.Read32(excitationGain);
    // Older containers store no slope depth; their frames get none.
    if (IsSms2(stream)) stream.Read32(excitationSlopeDepth);
    else excitationSlopeDepth = 0.0f;
    stream.Read32(excitationSlope);
    std::int32_t n = 0;
    if (!ReadCount(stream, n) || !readTriples(n)) return fail();
    // At most one excitation resonance is kept. A count of 0 leaves the slot unchanged and only
    // records the count.
    excitationResonanceCount = std::min(n, kMaxExcitationResonances);
    if (excitationResonanceCount == 1) {
      if (!excitationResonances[0]) excitationResonances[0].reset(new (std::nothrow) CResonance());
      if (!excitationResonances[0]) return fail();
      excitationResonances[0]->Set(resonanceScratch[0], resonanceScratch[1], resonanceScratch[2]);
    }
  }

  if (has(g::kMagnitudeEnvelope)) {
    // The magnitude, band and warp envelopes are created on demand, each with its own constructor
    // argument, before being read into.
    if (!magnitudeEnvelope) magnitudeEnvelope.reset(new (std::nothrow) CEnvelope(0));
    if (!ReadEnvelope(stream, magnitudeEnvelope)) return fail();
  }
  if (has(g::kBandEnvelope)) {
    if (!bandEnvelope) bandEnvelope.reset(new (std::nothrow) CEnvelope(3));
    if (!ReadEnvelope(stream, bandEnvelope)) return fail();
  }
  if (has(g::kWarpEnvelope)) {
    if (!warpEnvelope) warpEnvelope.reset(new (std::nothrow) CEnvelope());
    if (!ReadEnvelope(stream, warpEnvelope)) return fail();
  }
  if (has(g::kExcitationEnvelope)) {
    if (!excitationEnvelope) excitationEnvelope = MakeFrameEnvelope(descriptor, 2);
    if (!ReadEnvelope(stream, excitationEnvelope)) return fail();
  }
  // One last check covers the reads since the previous Failed() test.
  if (stream.Failed()) return fail();

  // The pitch is kept in cents.
  if (has(g::kPitch) && !(flags & kFrameFlagPitchInCents)) {
    pitch = FrequencyToCents(pitch);
    flags |= kFrameFlagPitchInCents;
  }
  return 0;
}

std::uint32_t CSMSFrame::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kNoFile;
  // Only the groups allowed by the stream's dataGroupMask are written, plus the format flags as
  // they stand.
  std::uint64_t written = (flags & stream.dataGroupMask) | (flags & kFrameFormatFlags);
  // The sinusoid byte flag is dropped unless pitch is among the written groups, so the arrays are
  // then stored as floats.
  if ((written & kFrameFlagSinusoidBytes) && !(written & Bit(g::kPitch))) written &= ~kFrameFlagSinusoidBytes;
  auto has = [&](int b) { return (written & Bit(b)) != 0; };

  stream.Write32(tag);
  stream.Write64(time);
  // Flags are always written as 64 bits, the "FRM2" form that ReadBody expects for frames that are
  // not legacy.
  stream.Write64(written);

  if (written & kFrameSinusoidGroups) {
    // The count is written even when it is below 1. The arrays are then skipped, which matches the
    // reader clearing the groups for such counts.
    stream.Write32(static_cast<std::uint32_t>(sinusoidCount));
    const bool bytes = (written & kFrameFlagSinusoidBytes) != 0;
    const bool withGain = has(g::kSinusoidGain);
    struct {
      int bit;
      const FrameArray<float>* array;
    } order[3] = {{g::kFrequencies, &frequencies}, {g::kMagnitudes, &magnitudes}, {g::kPhases, &phases}};
    for (auto& o : order) {
      if (!has(o.bit) || sinusoidCount < 1) continue;
      const float* in = o.array->data();
      if (!bytes) {
        WriteFloats(stream, in, sinusoidCount);
        continue;
      }
      for (std::int32_t i = 0; i < sinusoidCount; ++i) {
        float v = in ? in[i] : 0.0f;
        std::uint8_t b = o.bit == g::kFrequencies   ? frame_bytes::EncodeFrequency(v, i)
                         : o.bit == g::kMagnitudes ? frame_bytes::EncodeMagnitude(v, withGain)
                                                   : frame_bytes::EncodePhase(v);
        stream.WriteBytes(&b, 1);
      }
    }
  }

  if (written & kFrameBandGroups) {
    stream.Write32(static_cast<std::uint32_t>(bandCount));
    const bool both = has(g::kBandLevels) && has(g::kBandPhases);
    const bool bytes = (written & kFrameFlagBandBytes) != 0;
    const bool withGain = has(g::kBandGain);
    auto writeBand = [&](const FrameArray<float>& array, bool asBytes, bool isPhase) {
      if (!asBytes) {
        // WriteFloats writes zeros when the array is missing, so bandCount values are always
        // stored.
        WriteFloats(stream, array.data(), bandCount);
        return;
      }
      for (std::int32_t i = 0; i < bandCount; ++i) {
        float v = array.data() ? array[i] : 0.0f;
        std::uint8_t b = isPhase ? frame_bytes::EncodePhase(v) : frame_bytes::EncodeMagnitude(v, withGain);
        stream.WriteBytes(&b, 1);
      }
    };
    if (has(g::kBandLevels)) writeBand(bandLevels, both && bytes, false);
    if (has(g::kBandPhases)) writeBand(bandPhases, bytes, true);
  }

  if (has(g::kSamples)) {
    stream.Write32(static_cast<std::uint32_t>(sampleCount));
    // The count is always written; the samples are written only when there are any.
    if (sampleCount > 0) stream.WriteInt16s(samples.data(), static_cast<std::size_t>(sampleCount));
  }
  if (has(g::kPitch)) stream.Write32(pitch);
  if (has(g::kVoicedValue)) stream.Write32(voicedValue);
  if (has(g::kSinusoidGain)) stream.Write32(sinusoidGain);
  if (has(g::kBandGain)) stream.Write32(bandGain);
  if (has(g::kSampleGain)) stream.Write32(sampleGain);
  if (has(g::kAnalysisBlock)) WriteAnalysisBlock(stream);
  if (has(g::kFeatureBlock)) WriteFloats(stream, featureBlock.data(), kFeatureBlockValues);
  if (has(g::kGroup37Envelope)) {
    // A missing envelope is written as a default empty one, so the reader still finds an envelope
    // where the flag says one is.
    CEnvelope empty;
    (group37Envelope ? group37Envelope.get() : &empty)->Write(stream);
  }
  if (has(g::kGroup27Blocks)) {
    // One zero buffer, sized for the 372-byte main record, also serves the two 76-byte side
    // records.
    std::uint8_t zeros[kGroup27MainBytes] = {};
    stream.WriteBytes(group27Main.data() ? group27Main.data() : zeros, kGroup27MainBytes);
    stream.WriteBytes(group27SideA.data() ? group27SideA.data() : zeros, kGroup27SideBytes);
    stream.WriteBytes(group27SideB.data() ? group27SideB.data() : zeros, kGroup27SideBytes);
  }
  if (has(g::kGroup14Block)) WriteGroup14Block(stream);
  if (has(g::kGroup32)) {
    stream.Write32(static_cast<std::uint32_t>(group32Count));
    WriteFloats(stream, group32Values.data(), group32Count);
  }
  if (has(g::kGroup33)) {
    stream.Write32(static_cast<std::uint32_t>(group33Count));
    WriteFloats(stream, group33ValuesA.data(), group33Count);
    WriteFloats(stream, group33ValuesB.data(), group33Count);
    std::uint8_t zeros[kGroup33BlockBytes] = {};
    stream.WriteBytes(group33Block.data() ? group33Block.data() : zeros, kGroup33BlockBytes);
    stream.Write32(group33ValueC);
    stream.Write32(group33ValueD);
  }
  if (has(g::kGroup34)) {
    stream.Write32(static_cast<std::uint32_t>(group34Count));
    WriteFloats(stream, group34Values.data(), group34Count);
  }
  if (has(g::kCodes)) {
    stream.Write32(static_cast<std::uint32_t>(codeCount));
    // Without a code array, every code is written as -1.
    for (std::int32_t i = 0; i < codeCount; ++i) stream.Write32(codes.data() ? codes[i] : -1);
  }
  if (has(g::kGroup18Byte)) stream.WriteBytes(&group18Byte, 1);
  if (has(g::kGroup19Value)) stream.Write32(group19Value);
  // Writes the count, then three doubles per slot. An empty slot is written as zeros so each
  // triple keeps its 24 bytes.
  auto writeTriples = [&](const auto& slots, std::int32_t n) {
    stream.Write32(static_cast<std::uint32_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
      const CResonance* r = slots[i].get();
      stream.Write64(r ? r->frequency : 0.0);
      stream.Write64(r ? r->gain : 0.0);
      stream.Write64(r ? r->bandwidth : 0.0);
    }
  };
  if (has(g::kResonances)) writeTriples(resonances, resonanceCount);
  if (has(g::kExcitation)) {
    stream.Write32(excitationGain);
    // Slope depth is written only for "SMS2" containers, matching the reader, which then sets it
    // to zero.
    if (IsSms2(stream)) stream.Write32(excitationSlopeDepth);
    stream.Write32(excitationSlope);
    writeTriples(excitationResonances, excitationResonanceCount);
  }
  // With a byte flag set, quantisation 1 is set on the frame's own envelope, not on a copy, so the
  // change stays after the write.
  auto writeEnvelope = [&](std::unique_ptr<CEnvelope>& e, bool quantise) {
    CEnvelope empty;
    CEnvelope* target = e ? e.get() : &empty;
    if (quantise) target->SetQuantisation(1);
    target->Write(stream);
  };
  if (has(g::kMagnitudeEnvelope)) writeEnvelope(magnitudeEnvelope, (written & kFrameFlagSinusoidBytes) != 0);
  if (has(g::kBandEnvelope)) writeEnvelope(bandEnvelope, (written & kFrameFlagBandBytes) != 0);
  if (has(g::kWarpEnvelope)) writeEnvelope(warpEnvelope, false);
  if (has(g::kExcitationEnvelope)) writeEnvelope(excitationEnvelope, false);
  // Returns 0 even when the stream has failed; callers must check the stream themselves.
  return 0;
}
