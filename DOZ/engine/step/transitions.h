// Note transitions: the transition data a timeline note carries into its start (the last
// unit frame of the previous note, A, and the first of the new one, B, the phonemes that
// meet there and their lengths), the boundary blend that pulls frames near a note start
// toward the other side, and the small transition routines of the frame stages.
//
// Units: frames of the timeline (256 samples at 44,100 Hz), pitches as the frames store
// them (Hz, or cents with format flag 31), levels in dB, frequencies in Hz.
// Frame-step thread only; no locks. The set-up creates A and B when a note record has none
// yet (kept for reuse when the timeline reuses the record); the blends allocate nothing.
#pragma once

#include <cstdint>

#include "timeline/syn_timeline_records.h"

class CSMSFrame;
class CDBSinger;
class CEnvelope;

namespace synstep {

// Fills the transition data: active, reserved 0, A and B created when missing, the work
// values 100.0, the four lengths, the rate and half rate, both levels 0.
void SetupTransition(SynNoteUnitData& t, std::uint32_t previousPhoneme, std::uint32_t nextPhoneme,
                     bool previousSingle, bool nextSingle, std::uint32_t previousLength, std::uint32_t nextLength,
                     std::uint32_t previousTail, std::uint32_t nextHead, float rate);
// Whether the envelope copies below take a frame's envelope: it has a group-37 envelope.
bool HasCopiedEnvelope(const CSMSFrame* f);
// For each frame that has a group-37 envelope, copies it into the pair (created on demand)
// and stores the weight.
void CopyEnvelopesBeforeStart(SynNoteUnitData& t, const CSMSFrame* first, const CSMSFrame* second, float weight);
void CopyEnvelopesAtStart(SynNoteUnitData& t, const CSMSFrame* first, const CSMSFrame* second, float weight);

// The boundary blend of frame t near the note start `boundary`; see the file comment. From
// the boundary on, the voiced blend into a note of two phonemes reaches no further than the
// note's first phoneme (t.nextHead frames); the gain-only pull after a stationary note keeps
// its own window.
// `singer` gives the phoneme classes ("Vowels", "UnvoicedFricatives", "Whisper"; null: no
// classes); `levelFactor` is scaled at an unvoiced boundary into a fricative. True when the
// voiced blend ran. `warpScratch` (the caller's, reused call after call so that the blend
// allocates nothing once it has grown) holds the resonance warp curve; null: a local one.
bool BlendAtBoundary(const SynNoteUnitData& t, CSMSFrame& out, std::int32_t frame, std::int32_t boundary,
                     float nyquist, const CDBSinger* singer, float* levelFactor, bool realtime,
                     CEnvelope* warpScratch = nullptr);

// True when both boundary frames, A and B, carry a pitch (group 9, above -FLT_MAX): the
// condition of the voiced boundary blend.
bool BothCarryPitch(const SynNoteUnitData& t);

// The pitch part of the voiced boundary blend alone: with A and B both pitched and frame t
// inside the blend's window, out's pitch moves toward the other side by the blend's weight
// (its sinusoid frequencies follow the new fundamental), under the same window and weight
// rules as BlendAtBoundary; nothing else of out changes. True when t lies in the window
// (as BlendAtBoundary's voiced result); false for an unvoiced boundary.
bool BlendPitchAtBoundary(const SynNoteUnitData& t, CSMSFrame& out, std::int32_t frame, std::int32_t boundary,
                          const CDBSinger* singer, bool realtime);

// The weight of the voiced boundary blend at distance from the boundary (exposed for
// tests): W the window, before = frame t < boundary.
float BoundaryWeight(std::int32_t t, std::int32_t boundary, std::int32_t window);

// 0.85 x 1.1764705^(2u) for u = 1 - x < 0.5; 1 at u = 0.5; 4^(2u - 1) above.
float SlopeFactor(float x);

// The two-frame blend of the transition frames: with both fundamentals above 0, out gets
// the interpolation of x and y at w (the sinusoid count the smaller one); when w > 0.5 the
// roles of x and y swap and w becomes 1 - w. With an unvoiced side: swaps past 0.5, the
// voiced side copied into out, and w becomes 0.
void BlendTransitionFrames(CSMSFrame*& x, CSMSFrame*& y, float& w, CSMSFrame& out, std::uint64_t mask);

}  // namespace synstep
