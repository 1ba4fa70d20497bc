// CSynFrameStep: the frame pipeline of one started engine instance. Each Step turns one
// call of DOZDoStepSynthesis into 256 samples at 44,100 Hz: the score decoder (the hook of
// SynEngineState) decodes the step's events into the timeline; the stages read the frame
// record and control record of the current frame, build the frame's spectral description
// from the database units planned for the note (unit frames, target pitch, vibrato,
// transitions, boundary blends, resonance smoothing, EpR follow, timbre, glottal phase),
// synthesise it as voiced or unvoiced and render it. ExportStep computes the five export
// values of a frame instead.
//
// Created by CSynEngine::Start (which allocates every buffer of the run here: the frame
// renderer, the spectral shaper, the pulse-spectrum bank, about a dozen work frames, the
// sample buffers and the unit frame cache) and destroyed by Stop. A step allocates nothing once its
// work frames have reached their steady size.
//
// Locks: a step takes no engine mutex of its own (the score decoder takes it only to add a
// UVoice to the voice table). What it reads of shared data is immutable: the voice-table
// snapshot it takes at the start of the step, the singers' trees, and voice data read by
// position (one private stream per read), so no read depends on a shared stream position.
// A part's segment levels are filled once under their own short lock; a part's real-time
// frame cache is copied under the part cache's lock (see db_part.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "osmira/doz_records.h"
#include "step/engine_state.h"
#include "voice/syn_timbre_model.h"

class CEnvelope;
class CSMSFrame;
class CSynFrameRenderer;
class CSynSpectralShaper;
class CPulseSpectrumBank;
class CDBSinger;
class CDBDataPhUPart;
class CDataFile;
class CUnitFrameCache;
class VoiceTableSnapshot;
struct SynTimelineNote;
struct SynFrameRecord;
struct SynControlRecord;
struct SecondVoicePartner;

inline constexpr std::uint64_t kFrameFullMaskForStep = 0x6f0fffffffULL;  // every data group

// Flags of ReadNoteFrame.
inline constexpr std::uint32_t kReadNeighbourBlend = 1;    // neighbour-pitch blend
inline constexpr std::uint32_t kReadSecondVoice = 2;       // second-voice blend, amount from curve 18
inline constexpr std::uint32_t kReadSecondVoiceFull = 4;   // with bit 1: amount 1.0

class CSynFrameStep {
 public:
  // Builds everything a run needs from the engine's parameter set. Throws std::bad_alloc
  // and the renderer's configuration errors (std::invalid_argument).
  explicit CSynFrameStep(SynEngineState& state);
  ~CSynFrameStep();
  CSynFrameStep(const CSynFrameStep&) = delete;
  CSynFrameStep& operator=(const CSynFrameStep&) = delete;

  // One frame of audio: `samples` (at least hop values) receives the hop of 16-bit samples
  // (rendered, or zeros) and `byteCount` 2 x hop.
  void Step(const DOZEventBlock& events, std::int16_t* samples, std::uint32_t* byteCount);
  // One frame of a timeline that is already planned (compiled_step.cpp): nothing is
  // decoded; a control pitch of -6,900 cents or less counts as no pitch; the stages run as
  // new notes, voice selection, target frame, note transition, timbre (the level stage),
  // boundary blend, resonance smoothing, EpR follow, glottal phase; the frame is rendered
  // at log10(9 x control level + 1) x frame gain. Same output contract as Step.
  void StepCompiled(std::int16_t* samples, std::uint32_t* byteCount);
  // One frame of the export: the five values (values may be null: the step still runs).
  void ExportStep(const DOZEventBlock& events, float* values);

  // --- Unit frame reading ------------------------------------------------------------------
  // Frame `partFrame` of the note's unit part into `out` (see the implementation for the
  // steps: empty frame for a negative index, clamped read, silence phonemes, blends, the
  // sample spectrum of the part's samples around the frame). `partner` (may be null)
  // receives what the second-voice blend took from the second voice.
  void ReadNoteFrame(const SynTimelineNote& note, std::int32_t partFrame, CSMSFrame& out, bool stationary,
                     bool withSamples, std::int32_t timelineFrame, bool smooth, std::uint32_t flags,
                     SecondVoicePartner* partner = nullptr);
  // The plain read; true when the sample window was filled. In real-time mode a part's
  // cached frame is copied when there is one, else the frame is read with the current
  // real-time quality preset as its descriptor, and the sample window is copied from the
  // part's preloaded samples when the unit preload loaded them (zeros past their end).
  // Frames read without a descriptor come through the instance's unit frame cache
  // (step/unit_frame_cache.h), which gives the same values as a new read.
  bool FetchUnitFrame(const SynTimelineNote& note, std::int32_t partFrame, CSMSFrame& out, bool stationary,
                      bool withSamples);
  // Frame clamp(index, 0, count - 1) of `part` read from the singer's data file by
  // position (no lock taken); `descriptor` (six words, may be null) is the frame's reading
  // setting while it is read.
  static void ReadPartFrame(const CDBDataPhUPart& part, const CDBSinger& singer, std::int32_t index, CSMSFrame& out,
                            const std::uint32_t* descriptor = nullptr);
  // The data-file position of the frame ReadPartFrame reads for `index`; -1 when it reads
  // none (no data stream or file, no frames).
  static std::int64_t PartFramePosition(const CDBDataPhUPart& part, const CDBSinger& singer, std::int32_t index);
  // `count` 16-bit samples from sample `first` of the part (relative to its sample origin),
  // zero outside the stored range and without a file.
  static void ReadPartSamples(const CDBDataPhUPart& part, const CDataFile* file, std::int64_t first,
                              std::int32_t count, std::int16_t* buffer);
  // Fills the part's segment levels once (shared by every instance: computed without a
  // lock, published under a short one; the first to publish wins, all compute the same).
  static void ComputeSegmentLevels(const CDBDataPhUPart& part, const CDBSinger& singer);
  // Mean power of the part's W + 1 samples around frame position `position`; 1.0 without
  // a part or singer.
  float GetUnitPower(const CDBDataPhUPart* part, const CDBSinger* singer, float position);
  // The segment the record's position falls in (-1 for none) and the phoneme owning it.
  static std::int32_t GetSegmentIndex(const SynFrameRecord& record);
  static std::int32_t GetSegmentPhoneme(const SynFrameRecord& record);
  // 0..1: the consonant fade of the frame (0 outside fricatives, affricates and plosives).
  float GetConsonantFade(const SynFrameRecord& record, std::int32_t frameIndex);

  // --- State, for the engine and tests ----------------------------------------------------
  CSynFrameRenderer& renderer() { return *renderer_; }
  CSynSpectralShaper& shaper() { return *shaper_; }
  std::int32_t windowLength() const { return windowLength_; }
  std::int32_t binCount() const { return binCount_; }
  const CSMSFrame& frame() const { return *frame_; }
  const CSMSFrame& currentUnitFrame() const { return *current_; }
  const CSMSFrame& nextUnitFrame() const { return *next_; }
  // Exchanges the roles of the current and next unit frames: the frame that was next is
  // current and the other way round (nothing is copied or allocated).
  void SwapUnitFrames() { current_.swap(next_); }
  float pitchRatio() const { return pitchRatio_; }
  double glottalPhase() const { return glottalPhase_; }
  float level() const { return level_; }
  float bandRatio() const { return bandRatio_; }
  bool lastVoiced() const { return lastVoiced_; }
  // The voice table snapshot the last step took (kept until the next step takes its own).
  const VoiceTableSnapshot* voices() const { return voices_.get(); }
  // The frame synthesis (helper stage) of this run, when it is built.
  struct Synthesis;
  Synthesis* synthesis() { return synthesis_.get(); }

 private:
  // The engine tests drive single stages on prepared work frames.
  friend class FrameStepProbe;

  // Stages, in order.
  void UpdateVoiceSelection(const SynFrameRecord& record);
  void SelectVoice(std::int32_t bank, std::int32_t program);
  void BeginNewNotes(const SynFrameRecord& record);
  // Moves the boundary frames and envelopes of notes before the current one whose boundary
  // blend has passed into the spares; the others give spares to a note being prepared.
  void ReclaimPassedBoundaries(const SynFrameRecord& record);
  void GiveSpareFrames(SynNoteUnitData& data);
  void GiveSpareEnvelopes(std::array<SynOwned<CEnvelope>, 2>& pair, const CSMSFrame* first, const CSMSFrame* second);
  void ComputeTargetFrame(const SynFrameRecord& record, SynControlRecord& control);
  // The unit frame of the record into the current (and next) unit frame and `target`,
  // which receives the groups of `mask`.
  void ReadUnitFrame(const SynFrameRecord& record, CSMSFrame& target, bool interpolate,
                     std::uint64_t mask = kFrameFullMaskForStep);
  // The unit frame of timeline frame `frame` from the note that covers it (the boundary
  // frames of the secondary voice), read with `flags`. Its excitation gain is moved as the
  // target pitch moved that frame's target (ExcitationGainStep, at the frame's sung pitch
  // with its pitch bend and vibrato), from the pitch of the unit whose resonances it holds:
  // the note's own, or the second voice's part when the second-voice blend replaced them.
  void ReadBoundaryFrame(std::int32_t frame, CSMSFrame& out, std::uint32_t flags);
  void ApplyTargetPitch(CSMSFrame& frame, const SynFrameRecord& record, SynControlRecord& control, float offset);
  // The sung frequency of a pitch in cents (master tune x 2^(cents / 1200)), at most the
  // Nyquist frequency.
  float TargetHz(float cents) const;
  // The excitation-gain change (dB) of a unit frame sung at `targetHz` from `sourceHz`:
  // 6 x log2(x), x = r = target / source, or for an articulation sung above its source
  // (r > 1) the smaller of r and 1.5 x target / the unit's recorded pitch `recordedHz`
  // (not above 0: unknown, x = r). Both frequencies positive.
  static float ExcitationGainStep(float targetHz, float sourceHz, float recordedHz, bool stationary);
  void ApplyNoteTransition(const SynFrameRecord& record);
  void BlendBoundaries(const SynFrameRecord& record);
  // The same walk over the prepared notes with the pitch-only blend (no stage calls it).
  void BlendPitchBoundaries(const SynFrameRecord& record);
  void WalkBoundaries(const SynFrameRecord& record, bool pitchOnly);
  void SmoothResonances(const SynFrameRecord& record);
  void FollowUnitEpR(const SynFrameRecord& record);
  void ApplyTimbre(const SynFrameRecord& record, const SynControlRecord& control, bool voiced);
  void TrackGlottalPhase(bool voiced);
  bool Synthesize(const SynFrameRecord& record, const SynControlRecord& control, bool voiced);
  void Render(std::int16_t* samples, bool rendered, const SynControlRecord& control);
  // The frame rendered at `amplitude` into the hop of samples (zeros when not rendered).
  void RenderAt(std::int16_t* samples, bool rendered, float amplitude);
  // The frame carries a pitch and the current unit frame a voiced envelope (3+ points).
  bool IsVoicedFrame() const;

  void PrepareBoundaryFrame(SynTimelineNote& note, std::int32_t frame, CSMSFrame& out);
  float GetBandPower(CSMSFrame& frame, const SynTimelineNote& note);
  void ShapeUnvoicedFricative(CSMSFrame& frame, const SynTimelineNote* note);
  static float GetBandMagnitude(const CSMSFrame& frame);
  float ComputeVibratoOffset(CSMSFrame* frame, float pitch, bool exportPath);
  // The unit frame index of a stationary note at the current frame.
  std::int32_t StationaryIndex(const SynTimelineNote& note) const;
  // The note's singer in the held snapshot (taken now when the step holds none).
  const CDBSinger* SingerOf(const SynTimelineNote& note);
  bool InClass(const SynTimelineNote& note, std::int32_t phoneme, const char* name);
  // Takes the voice table's current snapshot; a different snapshot may hold other parts,
  // so the unit frame cache forgets what it kept.
  void TakeVoiceSnapshot();

  SynEngineState& st_;
  std::shared_ptr<const VoiceTableSnapshot> voices_;
  std::unique_ptr<CSynFrameRenderer> renderer_;
  std::unique_ptr<CSynSpectralShaper> shaper_;
  std::unique_ptr<CPulseSpectrumBank> bank_;
  std::int32_t windowLength_ = 0;
  std::int32_t binCount_ = 0;
  std::int32_t hop_ = 256;

  // Work frames.
  std::unique_ptr<CSMSFrame> frame_;          // the frame under construction
  std::unique_ptr<CSMSFrame> current_;        // current unit frame
  std::unique_ptr<CSMSFrame> next_;           // next unit frame
  std::unique_ptr<CSMSFrame> reference_;      // the unit's own frame at this frame (EpR follow)
  std::unique_ptr<CSMSFrame> previousReference_;
  std::unique_ptr<CSMSFrame> resonanceWork_;
  std::unique_ptr<CSMSFrame> savedTransition_;
  std::unique_ptr<CSMSFrame> savedTarget_;
  std::unique_ptr<CSMSFrame> lastStationary_;
  std::unique_ptr<CSMSFrame> boundaryPrimary_;    // the secondary voice's boundary frames
  std::unique_ptr<CSMSFrame> boundarySecondary_;
  std::unique_ptr<CEnvelope> blendWarp_;  // the boundary blend's warp curve, reused
  // Boundary objects of notes whose boundary has passed, for the next notes prepared, so
  // that preparing a note allocates nothing once the instance has warmed up (capacity
  // reserved at construction; objects that find no room stay with their note record).
  static constexpr std::size_t kSpareBoundaryFrames = 64;
  static constexpr std::int32_t kReclaimWalk = 32;  // notes looked at behind the current one
  std::uint32_t boundarySinusoids_ = 0;  // the most sinusoids a boundary frame has held
  std::vector<SynOwned<CSMSFrame>> spareFrames_;
  std::vector<SynOwned<CEnvelope>> spareEnvelopes_;

  // Buffers.
  std::unique_ptr<std::int16_t[]> samples_;   // W + 1: the sample window of a unit frame
  std::unique_ptr<std::int16_t[]> powerSamples_;  // W + 1: GetUnitPower's own window
  // The unit frames and sample spectra read last (decoded and analysed once while kept).
  std::unique_ptr<CUnitFrameCache> unitCache_;

  // Per-frame state carried across frames.
  std::int32_t recordIndex_ = 0;  // the timeline frame whose records this step reads
  float interpolationWeight_ = 0.0f;
  float pitchRatio_ = 1.0f;
  float runningMax_ = 0.0f;
  float bandRatio_ = 1.0f;
  bool lastNewUnit_ = false;
  double vibratoStart_ = 0.0;
  double glottalPeriod_ = 0.0;
  double glottalPhase_ = 0.0;
  float previousF0_ = 0.0f;
  std::int32_t glottalCounter_ = 0;
  float gainFactor_ = 1.0f;
  float level_ = 1.0f;
  float consonantFade_ = 0.0f;
  bool lastVoiced_ = false;
  bool previousReferenceValid_ = false;
  bool lastStationaryValid_ = false;
  const SynTimelineNote* smoothNote_ = nullptr;
  std::int32_t smoothCounter_ = 0;
  std::int32_t smoothLength_ = 0;
  float smoothDelta_[32] = {};
  std::int32_t smoothCount_ = 0;
  TimbreCorrectionState timbreState_;

  std::unique_ptr<Synthesis> synthesis_;
  struct Bridge;
  std::unique_ptr<Bridge> bridge_;
};
