// CSMSFrame "FRM2": the analysis of one instant of a voice: sinusoids (frequency Hz,
// magnitude dB, phase rad), band arrays, a stretch of samples, spectral envelopes, a
// resonance model (up to 25 resonances plus an excitation with one resonance), and
// scalar and block-shaped analysis values. Each kind of data is a data group with a bit
// in `flags` (sms/sms_frame_types.h); only groups whose bit is set hold data, and every
// operation takes a group mask.
//
// Ownership: the frame owns every array, block, envelope and resonance it points to; the
// descriptor is borrowed. Storage released with keepStorage stays attached for reuse, so
// a work frame reaches a steady state in which reading, copying and blending allocate
// nothing. Thread safety: none; a frame belongs to one engine instance or collection.
//
// Statuses: 0 success; 1 allocation failure; 5 null target; 6 stream without a file;
// 8 bad resonance index; kChunkBadData (3) for stored bytes that are truncated or
// inconsistent (the frame is then left with flags 0). Nothing throws.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "sms/envelope.h"
#include "sms/frame_array.h"
#include "sms/sms_frame_types.h"
#include "voicedb/chunk.h"
#include "voicedb/resonance.h"

class CCodebook;

// Limit record of CSMSFrame::Expand.
struct FrameHarmonicLimit {
  std::int32_t count = 0;
  float slope = 0.0f;
  float offset = 0.0f;
};

// Warp record of CSMSFrame::Expand: band 1 [centre1 +- width1/2] maps through `map`
// (positions and values in Hz) onto band 2; below and above, linear stretches unless the
// matching flag is set.
struct FrameWarp {
  float centre1 = 0.0f;
  float width1 = 0.0f;
  float centre2 = 0.0f;
  float width2 = 0.0f;
  const CEnvelope* map = nullptr;
  std::int32_t keepBelow = 0;
  std::int32_t keepAbove = 0;
};

// One region of the frame-wide resonance evaluation (CSMSFrame::BuildResonanceRegions).
struct ResonanceRegions {
  std::unique_ptr<float[]> endFrequency;
  std::unique_ptr<std::int32_t[]> lower;
  std::unique_ptr<std::int32_t[]> upper;
  std::int32_t count = 0;
};

class CSMSFrame : public CChunk {
 public:
  CSMSFrame();
  ~CSMSFrame() override;

  // --- stored form (sms_frame_io.cpp) ---
  std::uint32_t WriteBody(CChunkStream& stream) override;  // slot 13; 6 without a file
  std::uint32_t ReadBody(CChunkStream& stream) override;   // slot 14; 6 without a file
  // The analysis block: u32 field mask, the masked fields, one byte 0.
  std::uint32_t ReadAnalysisBlock(CChunkStream& stream);  // OR of the byte counts read
  std::uint32_t WriteAnalysisBlock(CChunkStream& stream) const;
  std::uint32_t ReadGroup14Block(CChunkStream& stream);
  std::uint32_t WriteGroup14Block(CChunkStream& stream) const;
  // Replaces group 16 with five codebook indices, then releases releaseMask (freed).
  std::uint32_t QuantiseToCodebooks(const CCodebook* codebooks, std::uint64_t releaseMask);

  // --- groups (sms_frame.cpp) ---
  void Reset();
  void ReleaseAll();
  std::uint32_t Allocate(const SMSFrameRequest& request, std::uint32_t clear);
  std::uint32_t AllocateSinusoids(std::int32_t count, std::uint64_t mask, std::uint32_t clear);
  std::uint32_t AllocateBandArrays(std::int32_t count, std::uint64_t mask, std::uint32_t clear);
  std::uint32_t AllocateScalars(std::uint64_t mask, std::uint32_t clear);
  std::uint32_t AllocateGroups18And19(std::uint64_t mask, std::uint32_t clear);
  std::uint32_t AllocateGroups8And11(std::uint64_t mask, std::uint32_t clear);
  std::uint32_t AllocateGroup12(std::uint64_t mask, std::uint32_t clear);
  std::uint32_t AllocateResonances(std::int32_t count, std::uint32_t clear);
  std::uint32_t AllocateExcitation(std::int32_t count, std::uint32_t clear);
  std::uint32_t AllocateExcitationEnvelope(std::uint32_t clear);
  std::uint32_t ReleaseGroups(std::uint64_t mask, std::uint32_t keepStorage, std::uint32_t deleteResonances);
  // Copies the groups of mask that this frame carries into target (allocated with the
  // clear flag). Not const: a group-23 flag without an envelope is dropped here.
  std::uint32_t CopyTo(CSMSFrame* target, std::uint64_t mask, std::uint32_t copyTime);
  std::uint32_t CloneGroupsTo(CSMSFrame* target, std::uint64_t mask) const;
  std::uint32_t RemoveResonance(std::int32_t i);
  void SortResonances();
  // A new array (owned by the caller, null for a total below 1) of the excitation
  // resonances, then the resonances, leaving out the skipped ones.
  void CollectResonances(std::unique_ptr<CResonance*[]>* out, std::int32_t* count, std::int32_t skipExcitation,
                         std::int32_t skipResonance, std::int32_t* excitationIndex,
                         std::int32_t* resonanceIndex) const;

  bool Has(std::uint64_t groups) const { return (flags & groups) != 0; }
  bool HasGroup(int bit) const { return (flags & FrameGroup(bit)) != 0; }

  // --- blending (frame_interpolation.cpp) ---
  // Fills out with the blend of a (w = 0) and b (w = 1), group by group. Mode bit 0 fades
  // values present on one side only by 40 dB; bit 1 takes samples from the nearer frame,
  // resampled by `scale`. out must be distinct from a and b. Returns 0.
  static std::int32_t Interpolate(const CSMSFrame& a, const CSMSFrame& b, CSMSFrame& out, std::uint64_t mask,
                                  float w, std::int8_t mode, std::int32_t sampleRate, std::int32_t reserved,
                                  float scale, std::int32_t crossfadeResonances, const void* reserved2);
  static std::uint32_t InterpolateResonance(const CResonance& a, const CResonance& b, CResonance* out, float w);

  // --- spectral envelope (frame_envelope_eval.cpp, frame_expand.cpp) ---
  // (expf(frequency x slope) - 1) x slope depth (dB) with group 22, else 0.
  double ExcitationSlope(std::int8_t selector, float frequency) const;
  // 15000 Hz, or the midpoint of the first resonance pair around 15000 Hz.
  std::uint32_t PhaseLimitFrequency(float* out, std::int8_t selector) const;
  // Level (dB) and phase (rad) of the frame's excitation-plus-resonance model at
  // `frequency` Hz; positionScale is the frequency at excitation-envelope position 1.
  // Allocates nothing.
  std::uint32_t EvalSpectralEnvelope(float frequency, float positionScale, float* outLevel, float* outPhase,
                                     std::int8_t selector, const float* phaseLimit, std::uint8_t nearestOnly,
                                     std::int32_t halfWidth) const;
  // Turns a compactly stored frame into explicit sinusoids and bands (what: bit 0
  // magnitudes from the model, 1 sinusoid gain, 2 harmonics from the pitch, 3 band
  // levels from the band envelope, 4 band gain, 5 sample gain). Returns 0.
  std::uint32_t Expand(std::uint32_t what, std::int32_t bandCountMinusOne, float snapWeight,
                       const FrameHarmonicLimit* harmonicLimit, float envelopeScale, float maxFrequency,
                       float frequencyOffset, const FrameWarp* warp, float stretch, std::int32_t nearestPoint,
                       std::uint32_t keepStorage);
  // Regions between consecutive resonances (ascending), the last ending at endFrequency.
  static void BuildResonanceRegions(const CResonance* const* list, std::int32_t n, float endFrequency,
                                    ResonanceRegions* out);
  // Level and phase at rising frequencies; *cursor walks the regions and is kept by the
  // caller between calls (start at 0).
  std::uint32_t EvalSpectralEnvelopeAt(const CResonance* const* list, std::int32_t n, std::int32_t lowest,
                                       const ResonanceRegions& regions, std::int32_t* cursor, float frequency,
                                       float positionScale, float* outLevel, float* outPhase) const;

  // --- fields ---
  std::uint32_t tag = 0;
  double time = 0.0;
  std::uint64_t flags = 0;
  std::int32_t sinusoidCount = 0;
  FrameArray<float> frequencies;
  FrameArray<float> magnitudes;
  FrameArray<float> phases;
  std::int32_t bandCount = 0;
  FrameArray<float> bandLevels;
  FrameArray<float> bandPhases;
  std::int32_t sampleCount = 0;
  FrameArray<std::int16_t> samples;
  float pitch = 0.0f;
  float voicedValue = 0.0f;
  float sinusoidGain = -200.0f;
  float bandGain = -200.0f;
  float sampleGain = -200.0f;
  std::unique_ptr<CEnvelope> magnitudeEnvelope;
  std::unique_ptr<CEnvelope> bandEnvelope;
  FrameArray<std::uint32_t> analysisBlock;  // 138 words when present
  FrameArray<float> featureBlock;           // 13 values
  std::unique_ptr<CEnvelope> group37Envelope;
  FrameArray<std::uint8_t> group27Main;     // 372 bytes
  FrameArray<std::uint8_t> group27SideA;    // 76 bytes
  FrameArray<std::uint8_t> group27SideB;    // 76 bytes
  FrameArray<std::uint8_t> group14Block;    // 36 bytes
  std::int32_t codeCount = 0;
  FrameArray<std::int32_t> codes;
  std::unique_ptr<CEnvelope> warpEnvelope;
  std::uint8_t group18Byte = 0xFF;
  std::uint32_t group19Value = 0;
  std::int32_t resonanceCount = 0;
  std::array<std::unique_ptr<CResonance>, kMaxFrameResonances> resonances;
  float excitationGain = 10000.0f;
  float excitationSlopeDepth = 10000.0f;
  float excitationSlope = 0.0f;
  std::int32_t excitationResonanceCount = 0;
  std::array<std::unique_ptr<CResonance>, kMaxExcitationResonances> excitationResonances;
  std::unique_ptr<CEnvelope> excitationEnvelope;
  std::int32_t group32Count = 0;
  FrameArray<float> group32Values;
  std::int32_t group33Count = 0;
  FrameArray<float> group33ValuesA;
  FrameArray<float> group33ValuesB;
  FrameArray<std::uint8_t> group33Block;  // 96 bytes
  std::uint32_t group33ValueC = 0;
  std::uint32_t group33ValueD = 0;
  std::int32_t group34Count = 0;
  FrameArray<float> group34Values;
  FrameArray<double> resonanceScratch;  // read buffer of (frequency, gain, bandwidth) triples
  FrameArray<std::uint8_t> byteScratch; // read buffer of one-byte arrays
  // Optional reading settings (u32 words, at least 6 when set): d[2]/d[3] make the
  // group-23 envelope a CThinEnvelope with step d[3], d[4]/d[5] the group-37 envelope.
  const std::uint32_t* descriptor = nullptr;

  // Reads a word of the analysis block as f32 (0 when the block is absent).
  float AnalysisValue(std::int32_t word) const;
  void SetAnalysisValue(std::int32_t word, float value);

 private:
  void ResetFields();
  bool EnsureResonanceSlots(std::int32_t count);
  // An allocation request for the groups of `groups` with this frame's counts.
  SMSFrameRequest RequestLike(std::uint64_t groups) const;
  // Copies the fixed-size groups of `groups` (gains, blocks, value lists, codes, warp
  // envelope, small values, resonances) into a target that already has their storage.
  void CopyFixedGroupsTo(CSMSFrame* target, std::uint64_t groups) const;
};

// Registers "SMS2", "FRM2", "FRM ", "GEN ", "GTRK" and "RGN " with the chunk class
// registry (called once by the engine at start-up; again is harmless).
void RegisterSMSChunkClasses();
