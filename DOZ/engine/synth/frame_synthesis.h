// The synthesis stages of the frame step: the voiced frame (normal and real-time mode), the
// unvoiced frame, and the two blends of a unit frame read from the database (toward the
// part recorded on the other side of the sung pitch, and toward the second voice).
//
// The frame step owns one CSynFrameSynthesizer and one CSynPartBlender per engine instance.
// Everything they write from frame to frame lives in them: the voice-quality smoothing
// states, the phase-jitter table, the harmonic mapping table, the minimum-phase work array,
// the note-start level differences, the neighbour blend's level reduction, scratch frames.
// Every buffer is allocated by Allocate (called by CSynEngine::Start); the per-frame calls
// allocate nothing once the frame under construction has reached its steady size (its band
// arrays and its magnitude envelope keep their storage when the step releases the frame's
// groups with keepStorage).
//
// Units: frequencies in Hz, levels in dB re 32768 (10,000 = no value in sinusoid arrays),
// pitches in cents re 440 Hz (-FLT_MAX = none), phases in radians, the glottal phase in
// cycles, times in seconds.
//
// Threads: every call runs on the thread that steps the engine instance, without the engine
// mutex; the part reads of the blends go through IPartFrameSource, which takes the mutex
// for each read. Nothing here is shared between instances.
#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>

class CSMSFrame;
class CSpectralProcessor;
class CPulseSpectrumBank;
class CVQModification;
class CAVoiceParameter;
class CDBDataPhUPart;
class CDBSinger;
struct SynTimelineNote;
namespace platform {
class CrtRandom;
}

// The residual gains of the spectral shaping unit after its Apply for this frame.
struct ResidualShaperGains {
  bool enabled = false;          // the gains below are valid for this frame
  const float* gains = nullptr;  // one gain per residual bin
  std::int32_t count = 0;        // number of gains (bins beyond count weigh 0)
  float outputGain = 1.0f;       // applied to every carried-over residual bin
};

// What the frame synthesis asks of the engine instance (implemented by CSynEngine).
class IFrameSynthesisHost {
 public:
  virtual ~IFrameSynthesisHost() = default;
  // Spectral shaping unit: the mix (unit cross-fade weight, limited to 0..1 by the unit).
  virtual void SetShaperMix(float mix) = 0;
  // Spectral shaping unit: Apply (frame, frame index, target f0 Hz, amount) and its gains.
  virtual ResidualShaperGains ApplyShaper(CSMSFrame& frame, std::int32_t frameIndex, float f0,
                                          float amount) = 0;
  // Unvoiced timbre correction of the band spectrum (the timbre model's unvoiced
  // correction with control 1 replaced by the dynamics); called only for a unit frame with
  // band arrays. Does nothing when the note's voice has no timbre model.
  virtual void ApplyUnvoicedTimbre(CSMSFrame& frame) = 0;
  // The unvoiced-fricative shaping of the band spectrum (the frame step's routine).
  virtual void ShapeUnvoicedFricative(CSMSFrame& frame) = 0;
};

// Fixed for a run (CSynEngine::Start .. Stop).
struct FrameSynthesisConfig {
  std::int32_t binCount = 2049;       // B: bins of the engine's frame spectrum
  std::uint32_t binHalving = 2;       // bin-halving factor (1 or 2)
  float nyquist = 22050.0f;           // Hz (of the 44,100 Hz rendering)
  double framePeriod = 256.0 / 44100.0;
  // The run's renderer (not owned). A voiced frame whose unit frame carries no recorded
  // spectrum (no band arrays) gets its harmonics written into the synthesis spectrum as
  // the main lobe of this renderer's analysis window. Null: they are not written.
  const CSpectralProcessor* renderer = nullptr;
};

// The engine's components used by the stages; none is owned. Pointers may be null where
// said.
struct FrameSynthesisServices {
  CSpectralProcessor* renderer = nullptr;   // DFTs of the minimum phase, noise analysis
  CPulseSpectrumBank* pulseBank = nullptr;  // null: no pulse spectrum
  IFrameSynthesisHost* host = nullptr;      // null: no shaper, no timbre, no fricative shaping
  CVQModification* vqm = nullptr;           // the growl processor; null: no growl
  platform::CrtRandom* random = nullptr;    // the instance's generator (seeded 23); required
  const std::int16_t* noiseTable = nullptr; // 220,501 samples; null: no noise substitution
  std::int32_t noiseCount = 0;
};

// Everything the stages read of one frame besides the frame under construction.
struct FrameSynthesisInput {
  std::int32_t frameIndex = 0;
  bool realtime = false;                  // the timeline's real-time flag
  // Frame record.
  const SynTimelineNote* note = nullptr;  // null: silence
  float unitPosition = 0.0f;              // position in the note's unit part (frames)
  bool newUnit = false;                   // the frame begins a unit segment
  // Control record (ten values, see SynControlRecord).
  const float* control = nullptr;
  // Curves at the frame index.
  float dynamics = 0.0f;        // curve 2
  float curve13 = 0.0f;         // residual shaping amount control
  float curve14 = 0.0f;         // excitation slope control
  float curve15 = 0.0f;         // brightness control
  float curve20 = 0.0f;         // formant shift control
  float secondaryWeight = 0.0f; // curve 18
  float growlAmount = 0.0f;     // curve 19
  // Engine state of the frame.
  const CSMSFrame* currentUnit = nullptr;  // the source unit frame (required when voiced)
  const CSMSFrame* nextUnit = nullptr;     // the next unit frame (may be null)
  float interpolationWeight = 0.0f;        // between current and next unit frames
  float pitchRatio = 1.0f;                 // r of the last transposition (target / source)
  double glottalPhase = 0.0;               // cycles
  std::int32_t voicedCounter = 0;          // consecutive voiced frames (glottal track counter)
  float consonantFade = 0.0f;
  float bandLevelRatio = 1.0f;             // the current unit segment's band-level ratio M / m
  float referencePitch = -3.4028235e38f;   // cents: the note's reference part pitch
  float smoothingKey = -3.4028235e38f;     // cents: recorded pitch of the note's own part
  const CAVoiceParameter* primaryVoice = nullptr;    // null: neutral bytes
  const CAVoiceParameter* secondaryVoice = nullptr;  // null: no secondary voice
  const CDBSinger* singer = nullptr;       // the note's singer (noise substitution's groups)
};

// The real-time quality presets (band ratio, harmonic limit, group-23 and group-37 reading).
struct RealtimeQualityPreset {
  float bandRatio;
  std::int32_t harmonicLimit;
  std::uint32_t group23Flag;
  std::uint32_t group23Parameter;
  std::uint32_t group37Flag;
  std::uint32_t group37Parameter;
};
// Preset i (0..2); the record is what the real-time frame reads pass as the frame's
// descriptor (its six words). Null for another index.
const RealtimeQualityPreset* GetRealtimeQualityPreset(std::int32_t index);

class CSynFrameSynthesizer {
 public:
  CSynFrameSynthesizer();
  ~CSynFrameSynthesizer();
  CSynFrameSynthesizer(const CSynFrameSynthesizer&) = delete;
  CSynFrameSynthesizer& operator=(const CSynFrameSynthesizer&) = delete;

  // Sizes every buffer for the run and resets the state (as Reset). Throws std::bad_alloc.
  void Allocate(const FrameSynthesisConfig& config);
  // Start of a run: smoothing states, note-boundary flags, mapping table, remembered note.
  void Reset();
  // Frame 0 reseeded the generator: the next voiced frame refills the jitter table.
  void MarkReseeded() { jitterValid_ = false; }

  // The voiced frame of normal mode. `frame` carries the target pitch and harmonics.
  // Always returns true (the frame is rendered).
  bool SynthesizeVoicedFrame(CSMSFrame& frame, const FrameSynthesisInput& in,
                             const FrameSynthesisServices& services);
  // The voiced frame of real-time mode (quality preset `presetIndex`, 0..2).
  bool SynthesizeVoicedFrameRealtime(CSMSFrame& frame, const FrameSynthesisInput& in,
                                     const FrameSynthesisServices& services,
                                     std::int32_t presetIndex);
  // The unvoiced frame: residual from the unit frame, timbre, dynamics, fricative shaping,
  // noise substitution. Always returns true.
  bool SynthesizeUnvoicedFrame(CSMSFrame& frame, const FrameSynthesisInput& in,
                               const FrameSynthesisServices& services);

  const FrameSynthesisConfig& config() const { return config_; }
  // The note of the last synthesised frame (identity only).
  const SynTimelineNote* lastNote() const { return lastNote_; }

  struct State;  // defined in the implementation

 private:
  bool SynthesizeVoiced(CSMSFrame& frame, const FrameSynthesisInput& in, const FrameSynthesisServices& services,
                        const RealtimeQualityPreset* preset);
  void FillLevelsFromUnit(CSMSFrame& frame, const FrameSynthesisInput& in, std::int32_t count, float maxFrequency);
  void ApplyExcitationLevel(CSMSFrame& frame, const FrameSynthesisInput& in, bool withoutCrossfade,
                            const float* control);
  void ApplyBrightness(CSMSFrame& frame, const FrameSynthesisInput& in, bool withoutCrossfade, const float* control,
                       std::int32_t count);
  float GetFormantShift(const FrameSynthesisInput& in, bool withoutCrossfade, const float* control);
  float PitchBelowReference(const FrameSynthesisInput& in, const float* control) const;
  void NoteStartTransition(CSMSFrame& frame, const FrameSynthesisInput& in, std::int32_t count);
  void RememberNote(const SynTimelineNote* note);
  bool BuildHarmonicMap(CSMSFrame& frame, const FrameSynthesisInput& in, std::int32_t count);
  void TransferResidual(CSMSFrame& frame, const FrameSynthesisInput& in, std::int32_t count,
                        const ResidualShaperGains& shaping, bool realtime);
  void ApplyGrowl(CSMSFrame& frame, const FrameSynthesisInput& in, const FrameSynthesisServices& services,
                  std::int32_t count);
  void AddHarmonics(CSMSFrame& frame, std::int32_t count, bool pitched);
  bool NoiseSubstitutionApplies(const FrameSynthesisInput& in) const;
  void SubstituteNoise(CSMSFrame& frame, const FrameSynthesisInput& in, const FrameSynthesisServices& services);

  FrameSynthesisConfig config_;
  std::unique_ptr<State> state_;
  bool jitterValid_ = false;
  bool sourceHasSpectrum_ = false;
  const SynTimelineNote* lastNote_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// Blends of a unit frame read by the note frame reading.

// Reads of a singer's data, by position and without a lock (implemented by CSynEngine).
class IPartFrameSource {
 public:
  virtual ~IPartFrameSource() = default;
  // Frame clamp(index, 0, count - 1) of `part` from the singer's data stream into `out`.
  virtual void ReadPartFrame(const CDBDataPhUPart& part, const CDBSinger& singer, std::int32_t index,
                             CSMSFrame& out) = 0;
  // Fills the part's segment levels once (part.levelsComputed marks them).
  virtual void ComputeSegmentLevels(const CDBDataPhUPart& part, const CDBSinger& singer) = 0;
  // Mean power of the part's samples around a frame position; 1.0 without samples.
  virtual float GetUnitPower(const CDBDataPhUPart& part, const CDBSinger& singer, float position) = 0;
};

struct NeighbourBlendInput {
  const SynTimelineNote* note = nullptr;  // its unit part is P0
  const CDBSinger* singer = nullptr;      // the note's singer; null: no blend
  std::int32_t segment = 0;               // s (0 for a stationary note)
  std::int32_t partFrame = 0;             // f
  bool withSamples = false;
  bool smooth = false;                    // limit the level reduction's change to 0.3 a call
  float targetPitch = 0.0f;               // T: control 0 of the timeline frame + curve 9, cents
};

struct SecondVoiceBlendInput {
  const SynTimelineNote* note = nullptr;            // its unit part is P0
  const CDBSinger* singer = nullptr;                // the note's singer (its dictionary: D1)
  const CDBSinger* secondSinger = nullptr;          // null: no blend
  const CAVoiceParameter* secondVoice = nullptr;    // the second voice's parameter block
  std::int32_t segment = 0;
  std::int32_t partFrame = 0;
  bool stationary = false;
  float amount = 0.0f;                              // 0..1 (limited here)
  float targetPitch = 0.0f;                         // X: control 4 at the note's last frame
};

// What the second-voice blend took from the second voice: the pitches of the partner it
// moved the frame's resonance groups to (the excitation gain of those groups is the
// partner's, relative to the partner's recording).
struct SecondVoicePartner {
  bool blended = false;             // the resonance groups were blended toward the partner
  float recordedPitch = -FLT_MAX;   // cents: the chosen part's recorded pitch
  float framePitch = -FLT_MAX;      // cents: the partner frame's own pitch (-FLT_MAX: none)
};

class CSynPartBlender {
 public:
  CSynPartBlender();
  ~CSynPartBlender();
  CSynPartBlender(const CSynPartBlender&) = delete;
  CSynPartBlender& operator=(const CSynPartBlender&) = delete;

  // Start of a run: the smoothed level reduction returns to 0.
  void Reset() { levelReduction_ = 0.0f; }

  // Moves `out` toward the part recorded across the sung pitch; may set *gainN (the
  // sample-spectrum gain of a frame without resonances). Missing data: nothing changes.
  void BlendNeighbourPitchPart(const NeighbourBlendInput& in, IPartFrameSource& source, CSMSFrame& out,
                               float* gainN);
  // Moves `out` toward the same unit of the second voice; may set *gainS. `partner` (may
  // be null) is reset, then filled when the resonance groups were blended toward the
  // partner frame.
  void BlendSecondVoice(const SecondVoiceBlendInput& in, IPartFrameSource& source, CSMSFrame& out,
                        float* gainS, SecondVoicePartner* partner = nullptr);

  float levelReduction() const { return levelReduction_; }

 private:
  // Reads the partner frame at fractional position q of `part` into frameA_.
  void ReadPartnerFrame(const CDBDataPhUPart& part, const CDBSinger& singer, double q,
                        IPartFrameSource& source);

  std::unique_ptr<CSMSFrame> frameA_;
  std::unique_ptr<CSMSFrame> frameB_;
  std::unique_ptr<CSMSFrame> frameC_;
  float levelReduction_ = 0.0f;  // x_prev
};
