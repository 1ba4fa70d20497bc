/*
 * Keeps one spectral frame as a set of optional data groups; a group counts as present when its
 * bit is set in flags, and counts such as sinusoidCount and bandCount size the arrays of the
 * groups that have them. Allocate is the single path that makes storage: it finds which requested
 * groups are new, makes or resizes their storage, then marks them present, and each Allocate*
 * helper is only a masked request into it. ReleaseGroups undoes this, clearing bits and then
 * either freeing the storage or keeping it for reuse. CopyTo and CloneGroupsTo size the target
 * through RequestLike and Allocate before copying group by group, sharing CopyFixedGroupsTo for
 * the groups both handle alike.
 */
#include "sms/sms_frame.h"

#include <algorithm>
#include <bit>
#include <new>

#include "sms/frame_group_copy.h"

namespace {

namespace g = frame_group;
using frame_copy::CopyBlock;
using frame_copy::CopyEnvelope;
using frame_copy::CopyValues;

// The flags bit of group b.
constexpr std::uint64_t Bit(int b) { return FrameGroup(b); }

template <typename T>
std::unique_ptr<T> MakeOwned() {
  // Returns null when allocation fails; callers fold that into their status.
  return std::unique_ptr<T>(new (std::nothrow) T());
}

// Blocks are fixed-size: made (zeroed) when missing.
bool EnsureBlock(FrameArray<std::uint8_t>& block, std::int32_t bytes) { return block.Reserve(bytes); }

// Fills the whole fixed-size block with zero bytes.
void ZeroBlock(FrameArray<std::uint8_t>& block, std::int32_t bytes) { block.Fill(0, bytes, 0); }

void ResetEnvelope(std::unique_ptr<CEnvelope>& envelope) {
  // A missing envelope stays missing.
  if (envelope) envelope->ResetToDefault();
}

}  // namespace

CSMSFrame::CSMSFrame() : CChunk(MakeChunkId("FRM2")) { ResetFields(); }

CSMSFrame::~CSMSFrame() { ReleaseAll(); }

// Leaves no group present (flags 0). Gains start at -200 and the excitation gain and slope depth
// at 10000; storage is not freed here, which is why Reset calls ReleaseAll first.
void CSMSFrame::ResetFields() {
  time = 0.0;
  flags = 0;
  sinusoidCount = 0;
  bandCount = 0;
  sampleCount = 0;
  pitch = 0.0f;
  voicedValue = 0.0f;
  sinusoidGain = -200.0f;
  bandGain = -200.0f;
  sampleGain = -200.0f;
  codeCount = 0;
  group18Byte = 0xFF;
  group19Value = 0;
  resonanceCount = 0;
  excitationGain = 10000.0f;
  excitationSlopeDepth = 10000.0f;
  excitationSlope = 0.0f;
  excitationResonanceCount = 0;
  group32Count = 0;
  group33Count = 0;
  group33ValueC = 0;
  group33ValueD = 0;
  group34Count = 0;
  descriptor = nullptr;
}

// Storage goes first, then the base chunk state, then the field defaults.
void CSMSFrame::Reset() {
  ReleaseAll();
  CChunk::Reset();
  ResetFields();
}

void CSMSFrame::ReleaseAll() {
  // Frees the groups that are present; the loops below then free every array whatever its bit,
  // since storage of absent groups may have been kept by ReleaseGroups or by Allocate.
  ReleaseGroups(kFrameFullMask, 0, 0);
  for (auto* a : {&frequencies, &magnitudes, &phases, &bandLevels, &bandPhases, &featureBlock, &group32Values,
                  &group33ValuesA, &group33ValuesB, &group34Values}) {
    a->Free();
  }
  samples.Free();
  codes.Free();
  analysisBlock.Free();
  for (auto* b : {&group27Main, &group27SideA, &group27SideB, &group14Block, &group33Block, &byteScratch}) b->Free();
  magnitudeEnvelope.reset();
  bandEnvelope.reset();
  group37Envelope.reset();
  warpEnvelope.reset();
  excitationEnvelope.reset();
  // Resonance slots are deleted, not just counted out.
  for (auto& r : resonances) r.reset();
  for (auto& r : excitationResonances) r.reset();
  resonanceScratch.Free();
  sinusoidCount = 0;
  bandCount = 0;
  sampleCount = 0;
  codeCount = 0;
  group32Count = group33Count = group34Count = 0;
  resonanceCount = 0;
  excitationResonanceCount = 0;
}

// The block holds raw 32-bit words; each is read back as a float. Returns 0 when the block is
// missing or the word is out of range.
float CSMSFrame::AnalysisValue(std::int32_t word) const {
  if (analysisBlock.data() == nullptr || word < 0 || word >= kAnalysisBlockWords) return 0.0f;
  return std::bit_cast<float>(analysisBlock[word]);
}

void CSMSFrame::SetAnalysisValue(std::int32_t word, float value) {
  if (analysisBlock.data() == nullptr || word < 0 || word >= kAnalysisBlockWords) return;
  analysisBlock[word] = std::bit_cast<std::uint32_t>(value);
}

// Creates only missing slots, up to the lesser of count and kMaxFrameResonances; existing slots
// keep their values. Returns false at the first failed creation, keeping the slots made before it.
bool CSMSFrame::EnsureResonanceSlots(std::int32_t count) {
  for (std::int32_t i = 0; i < count && i < kMaxFrameResonances; ++i) {
    if (!resonances[i]) resonances[i] = MakeOwned<CResonance>();
    if (!resonances[i]) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Allocation

std::uint32_t CSMSFrame::Allocate(const SMSFrameRequest& request, std::uint32_t clear) {
  // ok gathers failures so the remaining groups are still attempted; only a failed Reserve when
  // shrinking the sinusoid arrays returns at once.
  bool ok = true;
  // N is the set of requested groups not yet present.
  std::uint64_t N = request.mask & ~flags;
  std::int32_t excitationCount = request.excitationResonanceCount;
  // 1. An excitation resonance makes group 22 new even when it is present.
  if (request.mask & Bit(g::kExcitation)) {
    if (excitationCount >= 1) N |= Bit(g::kExcitation);
    else excitationCount = 0;
  }

  // 2. Sinusoid arrays.
  const std::int32_t sCount = std::max(request.sinusoidCount, 0);
  // Array k belongs to group bit k: magnitudes 0, frequencies 1, phases 2; new magnitudes are
  // filled with kNoMagnitude, the others with 0.
  FrameArray<float>* sinusoidArrays[3] = {&magnitudes, &frequencies, &phases};
  const float sinusoidFill[3] = {kNoMagnitude, 0.0f, 0.0f};
  // Entered when a sinusoid group is new, or when present groups are asked for more sinusoids; a
  // request naming present groups alone never lowers the count.
  if ((N & kFrameSinusoidGroups) ||
      ((request.mask & flags & kFrameSinusoidGroups) && sCount > sinusoidCount)) {
    // Shrinking or equal: the count drops and only new arrays are reserved, so present arrays keep
    // their contents.
    if (sCount <= sinusoidCount) {
      sinusoidCount = sCount;
      for (int k = 0; k < 3; ++k) {
        if (!(N & Bit(k))) continue;
        if (!sinusoidArrays[k]->Reserve(sCount)) return 1;
        if (clear) sinusoidArrays[k]->Fill(0, sCount, sinusoidFill[k]);
      }
    } else {
      // Growing: present arrays are grown from the old count and new ones reserved. Example:
      // magnitudes present for 10, request magnitudes and phases for 16; magnitudes grow from 10
      // to 16, phases are reserved for 16 and zeroed when clear is set.
      for (int k = 0; k < 3; ++k) {
        FrameArray<float>& a = *sinusoidArrays[k];
        if (flags & Bit(k)) {
          ok = a.Grow(sCount, sinusoidCount) && ok;
        } else if (N & Bit(k)) {
          ok = a.Reserve(sCount) && ok;
          if (clear) a.Fill(0, sCount, sinusoidFill[k]);
        }
        // An array whose group is absent keeps its storage for a later frame.
      }
      sinusoidCount = sCount;
    }
  }

  // 3. Band arrays.
  const std::int32_t bCount = std::max(request.bandCount, 0);
  FrameArray<float>* bandArrays[2] = {&bandLevels, &bandPhases};
  // Band arrays are touched only when a band group (bits 4 and 5) is new; unlike sinusoids,
  // present band arrays are never grown by a request.
  if (N & kFrameBandGroups) {
    if (bCount <= bandCount) {
      bandCount = bCount;
      for (int k = 0; k < 2; ++k) {
        if (!(N & Bit(4 + k))) continue;
        ok = bandArrays[k]->Reserve(bCount) && ok;
        if (clear) bandArrays[k]->Fill(0, bCount, 0.0f);
      }
    } else {
      for (int k = 0; k < 2; ++k) {
        FrameArray<float>& a = *bandArrays[k];
        if (flags & Bit(4 + k)) {
          ok = a.Grow(bCount, bandCount) && ok;
        } else if (N & Bit(4 + k)) {
          ok = a.Reserve(bCount) && ok;
          if (clear) a.Fill(0, bCount, 0.0f);
        }
      }
      bandCount = bCount;
    }
  }

  // 4. Samples.
  if (N & Bit(g::kSamples)) {
    // The sample count comes from the request only when the sample group is new.
    sampleCount = std::max(request.sampleCount, 0);
    ok = samples.Reserve(sampleCount) && ok;
    if (clear) samples.Fill(0, sampleCount, 0);
  }

  // 5. Magnitude and band envelopes.
  if ((N & Bit(g::kMagnitudeEnvelope)) && !magnitudeEnvelope) {
    magnitudeEnvelope.reset(new (std::nothrow) CEnvelope(0));
    ok = magnitudeEnvelope != nullptr && ok;
  }
  if ((request.mask & Bit(g::kMagnitudeEnvelope)) && magnitudeEnvelope) magnitudeEnvelope->ResetToDefault();
  if ((N & Bit(g::kBandEnvelope)) && !bandEnvelope) {
    bandEnvelope.reset(new (std::nothrow) CEnvelope(3));
    ok = bandEnvelope != nullptr && ok;
  }
  if ((request.mask & Bit(g::kBandEnvelope)) && bandEnvelope) bandEnvelope->ResetToDefault();

  // 6. Blocks.
  if (N & Bit(g::kAnalysisBlock)) {
    ok = analysisBlock.Reserve(kAnalysisBlockWords) && ok;
    analysisBlock.Fill(0, kAnalysisBlockWords, 0u);
  }
  if (N & Bit(g::kFeatureBlock)) {
    ok = featureBlock.Reserve(kFeatureBlockValues) && ok;
    featureBlock.Fill(0, kFeatureBlockValues, 0.0f);
  }
  if (N & Bit(g::kGroup27Blocks)) {
    ok = EnsureBlock(group27Main, kGroup27MainBytes) && EnsureBlock(group27SideA, kGroup27SideBytes) &&
         EnsureBlock(group27SideB, kGroup27SideBytes) && ok;
    ZeroBlock(group27Main, kGroup27MainBytes);
    ZeroBlock(group27SideA, kGroup27SideBytes);
    ZeroBlock(group27SideB, kGroup27SideBytes);
  }
  if (N & Bit(g::kGroup14Block)) ok = EnsureBlock(group14Block, kGroup14Bytes) && ok;

  // 7. Groups 32, 33, 34.
  // New zeroed values; storage that already holds them is reused.
  auto zeroed = [&](FrameArray<float>& a, std::int32_t count) {
    if (count < 1) return;
    ok = a.Reserve(count) && ok;
    a.Fill(0, count, 0.0f);
  };
  auto makeArray = [&](FrameArray<float>& a, std::int32_t& count, std::int32_t requested) {
    count = requested >= 1 ? requested : 0;
    zeroed(a, count);
  };
  if (N & Bit(g::kGroup32)) makeArray(group32Values, group32Count, request.group32Count);
  if (N & Bit(g::kGroup33)) {
    makeArray(group33ValuesA, group33Count, request.group33Count);
    // The second group-33 array always takes the first array's count.
    zeroed(group33ValuesB, group33Count);
    ok = EnsureBlock(group33Block, kGroup33BlockBytes) && ok;
    ZeroBlock(group33Block, kGroup33BlockBytes);
  }
  if (N & Bit(g::kGroup34)) makeArray(group34Values, group34Count, request.group34Count);

  // 8. Codes.
  if (N & Bit(g::kCodes)) {
    codeCount = request.codeCount >= 1 ? request.codeCount : 0;
    if (codeCount >= 1) {
      ok = codes.Reserve(codeCount) && ok;
      // New codes are filled with -1 when clear is set.
      if (clear) codes.Fill(0, codeCount, -1);
    }
  }

  // 9. Warp envelope.
  if ((N & Bit(g::kWarpEnvelope)) && !warpEnvelope) {
    // Made when missing but, unlike the other envelopes, not reset.
    warpEnvelope = MakeOwned<CEnvelope>();
    ok = warpEnvelope != nullptr && ok;
  }

  // 10. Resonances.
  if ((N | (request.mask & flags)) & Bit(g::kResonances)) {
    const std::int32_t wanted = std::clamp(request.resonanceCount, 0, kMaxFrameResonances);
    if (request.resonanceCount >= 1) {
      // Slots past the new count are kept for a later count, cleared as a new slot would be,
      // so that a work frame whose count varies frame to frame stops allocating.
      for (std::int32_t i = wanted; i < resonanceCount && i < kMaxFrameResonances; ++i) {
        if (CResonance* r = resonances[i].get()) r->frequency = r->gain = r->amplitude = r->bandwidth = 0.0;
      }
    }
    resonanceCount = wanted;
    ok = EnsureResonanceSlots(resonanceCount) && ok;
    if (resonanceCount == 0) flags &= ~Bit(g::kResonances);
  }

  // 11. Excitation.
  if (N & Bit(g::kExcitation)) {
    // Only slot 0 is ever made here, and only when the clamped count is exactly 1.
    excitationResonanceCount = std::clamp(excitationCount, 0, kMaxExcitationResonances);
    if (excitationResonanceCount == 1 && !excitationResonances[0]) {
      excitationResonances[0] = MakeOwned<CResonance>();
      ok = excitationResonances[0] != nullptr && ok;
    }
  }

  // 12. Excitation envelope.
  if (N & Bit(g::kExcitationEnvelope)) {
    if (!excitationEnvelope) excitationEnvelope = MakeOwned<CEnvelope>();
    // Configured each time the group is new; a request naming the group then resets it to default.
    if (excitationEnvelope) excitationEnvelope->Configure(3, 1, 1, -100.0f, 10.0f, 0.0f, 1, 0, 0);
    else ok = false;
  }
  if ((request.mask & Bit(g::kExcitationEnvelope)) && excitationEnvelope) excitationEnvelope->ResetToDefault();

  // 13. Group-37 envelope.
  if (N & Bit(g::kGroup37Envelope)) {
    if (!group37Envelope) group37Envelope = MakeOwned<CEnvelope>();
    if (group37Envelope) group37Envelope->Configure(3, 1, 3, -20000.0f, 20000.0f, 0.0f, 1, 0, 0);
    else ok = false;
  }

  // Every new group is marked present whatever ok is; status 1 reports any failure.
  flags |= N;
  return ok ? 0 : 1;
}

// The helpers below each narrow the mask to their own groups and pass one count, so Allocate sees
// only those groups.
std::uint32_t CSMSFrame::AllocateSinusoids(std::int32_t count, std::uint64_t mask, std::uint32_t clear) {
  SMSFrameRequest r;
  r.mask = mask & kFrameSinusoidGroups;
  r.sinusoidCount = count;
  return Allocate(r, clear);
}

std::uint32_t CSMSFrame::AllocateBandArrays(std::int32_t count, std::uint64_t mask, std::uint32_t clear) {
  SMSFrameRequest r;
  r.mask = mask & kFrameBandGroups;
  r.bandCount = count;
  return Allocate(r, clear);
}

std::uint32_t CSMSFrame::AllocateScalars(std::uint64_t mask, std::uint32_t clear) {
  SMSFrameRequest r;
  r.mask = mask & (Bit(7) | Bit(9) | Bit(10) | 0x7F00000ULL);  // 7, 9, 10, 20-26
  return Allocate(r, clear);
}

std::uint32_t CSMSFrame::AllocateGroups18And19(std::uint64_t mask, std::uint32_t clear) {
  SMSFrameRequest r;
  r.mask = mask & (Bit(18) | Bit(19));
  return Allocate(r, clear);
}

std::uint32_t CSMSFrame::AllocateGroups8And11(std::uint64_t mask, std::uint32_t clear) {
  SMSFrameRequest r;
  r.mask = mask & (Bit(8) | Bit(11));
  return Allocate(r, clear);
}

std::uint32_t CSMSFrame::AllocateGroup12(std::uint64_t mask, std::uint32_t clear) {
  SMSFrameRequest r;
  r.mask = mask & Bit(12);
  return Allocate(r, clear);
}

// The resonance mask is fixed; the count alone decides the new number of resonances, also for a
// group already present.
std::uint32_t CSMSFrame::AllocateResonances(std::int32_t count, std::uint32_t clear) {
  SMSFrameRequest r;
  r.mask = kResonanceGroupMask;
  r.resonanceCount = count;
  return Allocate(r, clear);
}

std::uint32_t CSMSFrame::AllocateExcitation(std::int32_t count, std::uint32_t clear) {
  SMSFrameRequest r;
  r.mask = kExcitationGroupMask;
  r.excitationResonanceCount = count;
  return Allocate(r, clear);
}

std::uint32_t CSMSFrame::AllocateExcitationEnvelope(std::uint32_t clear) {
  SMSFrameRequest r;
  r.mask = kExcitationEnvelopeMask;
  return Allocate(r, clear);
}

// ---------------------------------------------------------------------------------------
// Release

std::uint32_t CSMSFrame::ReleaseGroups(std::uint64_t mask, std::uint32_t keepStorage, std::uint32_t deleteResonances) {
  // Only groups that are present are released; a mask with none of them returns 0 at once.
  const std::uint64_t G = mask & flags;
  if (G == 0) return 0;
  flags &= ~G;
  const bool keep = keepStorage != 0;
  auto has = [&](int b) { return (G & Bit(b)) != 0; };
  // With keepStorage arrays keep their storage, and envelopes are reset instead of deleted.
  auto freeUnlessKept = [&](auto& array) {
    if (!keep) array.Free();
  };
  auto envelope = [&](std::unique_ptr<CEnvelope>& e) {
    if (keep) ResetEnvelope(e);
    else e.reset();
  };

  if (has(g::kMagnitudes)) freeUnlessKept(magnitudes);
  if (has(g::kFrequencies)) freeUnlessKept(frequencies);
  if (has(g::kPhases)) freeUnlessKept(phases);
  if (has(g::kBandLevels)) freeUnlessKept(bandLevels);
  if (has(g::kBandPhases)) freeUnlessKept(bandPhases);
  if (has(g::kSamples)) freeUnlessKept(samples);
  if (has(g::kMagnitudeEnvelope)) envelope(magnitudeEnvelope);
  if (has(g::kBandEnvelope)) envelope(bandEnvelope);
  if (has(g::kPitch)) pitch = 0.0f;
  // Released gains become 0, not the -200 that ResetFields sets.
  if (has(g::kSinusoidGain)) sinusoidGain = 0.0f;
  if (has(g::kBandGain)) bandGain = 0.0f;
  if (has(g::kSampleGain)) sampleGain = 0.0f;
  if (has(g::kAnalysisBlock)) freeUnlessKept(analysisBlock);
  if (has(g::kGroup14Block)) freeUnlessKept(group14Block);
  if (has(g::kCodes)) {
    codeCount = 0;
    freeUnlessKept(codes);
  }
  if (has(g::kWarpEnvelope)) envelope(warpEnvelope);
  if (has(g::kGroup18Byte)) group18Byte = 0xFF;
  if (has(g::kGroup19Value)) group19Value = 0;
  // Slots are deleted only with deleteResonances, which is independent of keepStorage; the
  // excitation envelope below follows the same flag.
  if (has(g::kResonances)) {
    resonanceCount = 0;
    if (deleteResonances) for (auto& r : resonances) r.reset();
  }
  if (has(g::kExcitation)) {
    excitationResonanceCount = 0;
    if (deleteResonances) for (auto& r : excitationResonances) r.reset();
  }
  if (has(g::kExcitationEnvelope)) {
    if (deleteResonances) excitationEnvelope.reset();
    else ResetEnvelope(excitationEnvelope);
  }
  if (has(g::kGroup27Blocks)) {
    freeUnlessKept(group27Main);
    freeUnlessKept(group27SideA);
    freeUnlessKept(group27SideB);
  }
  if (has(g::kGroup32)) {
    freeUnlessKept(group32Values);
    // Kept storage keeps its count too.
    if (!keep) group32Count = 0;
  }
  if (has(g::kGroup33)) {
    freeUnlessKept(group33ValuesA);
    freeUnlessKept(group33ValuesB);
    freeUnlessKept(group33Block);
    if (!keep) group33Count = 0;
  }
  if (has(g::kGroup34)) {
    freeUnlessKept(group34Values);
    if (!keep) group34Count = 0;
  }
  if (has(g::kFeatureBlock)) freeUnlessKept(featureBlock);
  if (has(g::kGroup37Envelope)) envelope(group37Envelope);

  // A shared count is cleared only when no group of its family is still present.
  if (!keep) {
    if (!(flags & kFrameSinusoidGroups)) sinusoidCount = 0;
    if (!(flags & kFrameBandGroups)) bandCount = 0;
    if (!(flags & Bit(g::kSamples))) sampleCount = 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Copies

SMSFrameRequest CSMSFrame::RequestLike(std::uint64_t groups) const {
  // Carries every count of this frame, so Allocate on the target sizes each group as here.
  SMSFrameRequest r;
  r.mask = groups;
  r.sinusoidCount = sinusoidCount;
  r.bandCount = bandCount;
  r.sampleCount = sampleCount;
  r.codeCount = codeCount;
  r.group32Count = group32Count;
  r.group33Count = group33Count;
  r.group34Count = group34Count;
  r.resonanceCount = resonanceCount;
  r.excitationResonanceCount = excitationResonanceCount;
  return r;
}

// Assumes the target already has storage for these groups. Resonances are copied only up to the
// smaller of the two counts.
void CSMSFrame::CopyFixedGroupsTo(CSMSFrame* target, std::uint64_t groups) const {
  auto has = [&](int b) { return (groups & Bit(b)) != 0; };
  if (has(g::kVoicedValue)) target->voicedValue = voicedValue;
  if (has(g::kSinusoidGain)) target->sinusoidGain = sinusoidGain;
  if (has(g::kBandGain)) target->bandGain = bandGain;
  if (has(g::kSampleGain)) target->sampleGain = sampleGain;
  if (has(g::kAnalysisBlock)) CopyValues(target->analysisBlock, analysisBlock, kAnalysisBlockWords);
  if (has(g::kFeatureBlock)) CopyValues(target->featureBlock, featureBlock, kFeatureBlockValues);
  if (has(g::kGroup37Envelope)) CopyEnvelope(group37Envelope, target->group37Envelope);
  if (has(g::kGroup27Blocks)) {
    // Each side block goes into its own counterpart.
    CopyBlock(target->group27Main, group27Main, kGroup27MainBytes);
    CopyBlock(target->group27SideA, group27SideA, kGroup27SideBytes);
    CopyBlock(target->group27SideB, group27SideB, kGroup27SideBytes);
  }
  if (has(g::kGroup14Block)) CopyBlock(target->group14Block, group14Block, kGroup14Bytes);
  if (has(g::kGroup32)) CopyValues(target->group32Values, group32Values, group32Count);
  if (has(g::kGroup33)) {
    CopyValues(target->group33ValuesA, group33ValuesA, group33Count);
    CopyValues(target->group33ValuesB, group33ValuesB, group33Count);
    CopyBlock(target->group33Block, group33Block, kGroup33BlockBytes);
    target->group33ValueC = group33ValueC;
    target->group33ValueD = group33ValueD;
  }
  if (has(g::kGroup34)) CopyValues(target->group34Values, group34Values, group34Count);
  if (has(g::kCodes)) CopyValues(target->codes, codes, codeCount);
  if (has(g::kWarpEnvelope)) CopyEnvelope(warpEnvelope, target->warpEnvelope);
  if (has(g::kGroup18Byte)) target->group18Byte = group18Byte;
  if (has(g::kGroup19Value)) target->group19Value = group19Value;
  if (has(g::kResonances)) {
    for (std::int32_t i = 0; i < resonanceCount && i < target->resonanceCount; ++i) {
      if (resonances[i] && target->resonances[i]) resonances[i]->CopyTo(target->resonances[i].get());
    }
  }
}

std::uint32_t CSMSFrame::CopyTo(CSMSFrame* target, std::uint64_t mask, std::uint32_t copyTime) {
  // Status 5 for a null target; an Allocate failure returns before anything is copied.
  if (target == nullptr) return 5;
  const std::uint64_t G = mask & flags;
  auto has = [&](int b) { return (G & Bit(b)) != 0; };
  std::uint32_t status = target->Allocate(RequestLike(G), 1);
  if (status != 0) return status;

  // Copies a non-group flag bit from this frame into the target, leaving its other bits alone.
  auto copyFlag = [&](std::uint64_t flag) { target->flags = (target->flags & ~flag) | (flags & flag); };
  if (G & kFrameSinusoidGroups) {
    if (sinusoidCount > 0) {
      if (has(g::kMagnitudes)) CopyValues(target->magnitudes, magnitudes, sinusoidCount);
      if (has(g::kFrequencies)) CopyValues(target->frequencies, frequencies, sinusoidCount);
      if (has(g::kPhases)) CopyValues(target->phases, phases, sinusoidCount);
    }
    copyFlag(kFrameFlagSinusoidBytes);
  }
  // The band data flag follows either the band arrays or the band gain.
  if (G & (kFrameBandGroups | Bit(g::kBandGain))) copyFlag(kFrameFlagBandData);
  if (G & kFrameBandGroups) {
    if (bandCount > 0) {
      if (has(g::kBandLevels)) CopyValues(target->bandLevels, bandLevels, bandCount);
      if (has(g::kBandPhases)) CopyValues(target->bandPhases, bandPhases, bandCount);
    }
    copyFlag(kFrameFlagBandBytes);
  }
  if (has(g::kSamples) && sampleCount > 0) CopyValues(target->samples, samples, sampleCount);
  if (has(g::kMagnitudeEnvelope)) CopyEnvelope(magnitudeEnvelope, target->magnitudeEnvelope);
  if (has(g::kBandEnvelope)) CopyEnvelope(bandEnvelope, target->bandEnvelope);
  if (has(g::kPitch)) {
    target->pitch = pitch;
    copyFlag(kFrameFlagPitchInCents);
  }
  CopyFixedGroupsTo(target, G);
  if (has(g::kExcitation)) {
    target->excitationGain = excitationGain;
    target->excitationSlopeDepth = excitationSlopeDepth;
    target->excitationSlope = excitationSlope;
    for (std::int32_t i = 0; i < excitationResonanceCount && i < target->excitationResonanceCount; ++i) {
      if (excitationResonances[i] && target->excitationResonances[i]) {
        excitationResonances[i]->CopyTo(target->excitationResonances[i].get());
      }
    }
  }
  if (has(g::kExcitationEnvelope)) {
    // A present group with no envelope is cleared from this frame's flags, which is why CopyTo is
    // not const, and its bit is toggled in the target.
    if (!excitationEnvelope) {
      flags &= ~Bit(g::kExcitationEnvelope);
      target->flags ^= Bit(g::kExcitationEnvelope);
    } else {
      excitationEnvelope->CopyTo(target->excitationEnvelope.get());
    }
  }
  if (copyTime) target->time = time;
  return 0;
}

std::uint32_t CSMSFrame::CloneGroupsTo(CSMSFrame* target, std::uint64_t mask) const {
  // Allocates without clearing and ignores the status; storage that failed to allocate is then
  // left to the copy helpers.
  if (target == nullptr) return 5;
  const std::uint64_t G = mask & flags;
  auto has = [&](int b) { return (G & Bit(b)) != 0; };
  target->Allocate(RequestLike(G), 0);

  if (sinusoidCount > 0) {
    if (has(g::kMagnitudes)) CopyValues(target->magnitudes, magnitudes, sinusoidCount);
    if (has(g::kFrequencies)) CopyValues(target->frequencies, frequencies, sinusoidCount);
    if (has(g::kPhases)) CopyValues(target->phases, phases, sinusoidCount);
  }
  if ((G & kFrameBandGroups) && bandCount >= 1) {
    if (has(g::kBandLevels)) CopyValues(target->bandLevels, bandLevels, bandCount);
    if (has(g::kBandPhases)) CopyValues(target->bandPhases, bandPhases, bandCount);
    // This flag is only ever set in the target here, never cleared.
    if (flags & kFrameFlagBandData) target->flags |= kFrameFlagBandData;
  }
  if (has(g::kSamples) && sampleCount > 0) CopyValues(target->samples, samples, sampleCount);
  // Envelopes are replaced by new clones rather than copied into the target's existing objects.
  auto clone = [](const std::unique_ptr<CEnvelope>& from, std::unique_ptr<CEnvelope>& to) {
    if (!from) return;
    CEnvelope* copy = nullptr;
    from->Clone(&copy);
    to.reset(copy);
  };
  if (has(g::kMagnitudeEnvelope)) clone(magnitudeEnvelope, target->magnitudeEnvelope);
  if (has(g::kBandEnvelope)) clone(bandEnvelope, target->bandEnvelope);
  if (has(g::kPitch)) target->pitch = pitch;
  CopyFixedGroupsTo(target, G);
  if (has(g::kExcitation)) {
    target->excitationGain = excitationGain;
    target->excitationSlopeDepth = excitationSlopeDepth;
    target->excitationSlope = excitationSlope;
    // Only excitation slot 0 is copied.
    if (excitationResonanceCount >= 1 && excitationResonances[0] && target->excitationResonances[0]) {
      excitationResonances[0]->CopyTo(target->excitationResonances[0].get());
    }
  }
  if (has(g::kExcitationEnvelope)) CopyEnvelope(excitationEnvelope, target->excitationEnvelope);
  return 0;
}

// ---------------------------------------------------------------------------------------
// Resonance lists

std::uint32_t CSMSFrame::RemoveResonance(std::int32_t i) {
  // Status 8 for an index out of range. Values are shifted down by copying, so slot objects stay
  // in place and the last used slot keeps stale values past the new count.
  if (i < 0 || i >= resonanceCount) return 8;
  for (std::int32_t j = i + 1; j < resonanceCount; ++j) {
    if (resonances[j] && resonances[j - 1]) resonances[j]->CopyTo(resonances[j - 1].get());
  }
  --resonanceCount;
  if (resonanceCount == 0) flags &= ~Bit(g::kResonances);
  return 0;
}

// A selection sort by frequency over the used slots. Strict < keeps equal frequencies in their old
// order; frequencies of 1,000,000 or more and null slots are never picked, so they drop out of the
// count. Example: 900, 300, 600 become 300, 600, 900.
void CSMSFrame::SortResonances() {
  if (!HasGroup(g::kResonances) || resonanceCount < 1) return;
  struct Values {
    double frequency, gain, bandwidth;
  };
  std::array<Values, kMaxFrameResonances> work{};
  std::array<bool, kMaxFrameResonances> taken{};
  const std::int32_t n = std::min(resonanceCount, kMaxFrameResonances);
  std::int32_t count = 0;
  while (count < n) {
    double bound = 1000000.0;
    std::int32_t pick = -1;
    for (std::int32_t i = 0; i < n; ++i) {
      if (taken[i] || !resonances[i]) continue;
      if (resonances[i]->frequency < bound) {
        bound = resonances[i]->frequency;
        pick = i;
      }
    }
    if (pick < 0) break;
    taken[pick] = true;
    work[count++] = {resonances[pick]->frequency, resonances[pick]->gain, resonances[pick]->bandwidth};
  }
  // Writes back only frequency, gain and bandwidth through Set.
  for (std::int32_t i = 0; i < count; ++i) resonances[i]->Set(work[i].frequency, work[i].gain, work[i].bandwidth);
  resonanceCount = count;
}

// Returns borrowed pointers, excitation resonances first, then resonances, leaving out at most one
// of each. The requested indexes are mapped to positions in that list, or -1 when skipped or not
// found. Example: one excitation, four resonances, resonance 1 skipped and resonance 3 asked for:
// the list is e0, r0, r2, r3 and the index becomes 3.
void CSMSFrame::CollectResonances(std::unique_ptr<CResonance*[]>* out, std::int32_t* count,
                                  std::int32_t skipExcitation, std::int32_t skipResonance,
                                  std::int32_t* excitationIndex, std::int32_t* resonanceIndex) const {
  const std::int32_t ne = HasGroup(g::kExcitation) ? excitationResonanceCount : 0;
  const std::int32_t nr = HasGroup(g::kResonances) ? resonanceCount : 0;
  const bool skipE = skipExcitation >= 0 && skipExcitation < ne;
  const bool skipR = skipResonance >= 0 && skipResonance < nr;
  const std::int32_t total = ne - (skipE ? 1 : 0) + nr - (skipR ? 1 : 0);
  std::int32_t wantE = excitationIndex ? *excitationIndex : -1;
  std::int32_t wantR = resonanceIndex ? *resonanceIndex : -1;
  if (excitationIndex) *excitationIndex = -1;
  if (resonanceIndex) *resonanceIndex = -1;
  // The count is reported even without an output array, and is set back to 0 if the allocation
  // fails.
  if (count) *count = total < 1 ? 0 : total;
  if (out == nullptr) return;
  out->reset();
  if (total < 1) return;
  out->reset(new (std::nothrow) CResonance*[static_cast<std::size_t>(total)]);
  if (!*out) {
    if (count) *count = 0;
    return;
  }
  std::int32_t k = 0;
  for (std::int32_t i = 0; i < ne; ++i) {
    if (skipE && i == skipExcitation) continue;
    if (i == wantE && excitationIndex) *excitationIndex = k;
    (*out)[k++] = excitationResonances[i].get();
  }
  for (std::int32_t i = 0; i < nr; ++i) {
    if (skipR && i == skipResonance) continue;
    if (i == wantR && resonanceIndex) *resonanceIndex = k;
    (*out)[k++] = resonances[i].get();
  }
}
