/*
 * Runs the frame-by-frame singing synthesis of one engine instance. Step decodes a block's events
 * into the timeline and takes the current frame's record and control values. It then builds the
 * work frame `frame_` from unit data and target pitch and passes it through the transition,
 * boundary-blend, resonance-smoothing, EpR-following, timbre and glottal-phase stages, before
 * synthesising and rendering one hop of 16-bit samples. ExportStep computes only pitches and
 * dynamics. The unit frames current_ and next_, interpolationWeight_ and the saved and reference
 * frames carry results between stages and from frame to frame, so stage order matters. Notes
 * within the decoder's look-ahead get their boundary frames prepared early, and passed notes
 * return their boundary objects to spare pools.
 */
#include "step/frame_step.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>

#include "render/frame_renderer.h"
#include "sms/envelope.h"
#include "sms/sms_frame.h"
#include "step/pitch_phase.h"
#include "step/render_adapter.h"
#include "step/spectral_shaper.h"
#include "step/transitions.h"
#include "step/unit_frame_cache.h"
#include "timeline/pulse_spectrum_bank.h"
#include "timeline/syn_timeline.h"
#include "voice/uvoice_table.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/data_file.h"
#include "voicedb/db_params.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"

#include "vibrato/vibrato_voice.h"
#include "step/frame_step_internal.h"

using synstep::CentsToHz;
using synstep::GetFramePitchCents;
using synstep::GetPitchHz;

namespace {

// Control pitches at or below this many cents, and NaN, are raised to it in Step.
constexpr float kPitchFloor = -6900.0f;
constexpr double kVibratoFadeIn = 0.35;  // s
constexpr std::uint64_t kResonanceGroups = kResonanceDataMask;  // groups 21-23

// A note with no second phoneme is a held (stationary) unit; a note with two phonemes is an
// articulation between them.
bool IsStationary(const SynTimelineNote& note) { return note.secondPhoneme == SynTimelineNote::kNoPhoneme; }
bool HasUnit(const SynTimelineNote* note) { return note != nullptr && note->unitRecord.part != nullptr; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

CSynFrameStep::CSynFrameStep(SynEngineState& state) : st_(state) {
  // The renderer is made at a fixed 44,100 Hz, whatever st_.rate holds; its window length and hop
  // set the step's sizes below.
  renderer_ = std::make_unique<CSynFrameRenderer>(st_.parameters.get(), 44100.0f, st_.binHalving);
  // Only a growl processor that exists when this step is built is prepared here.
  if (st_.vqm != nullptr) st_.vqm->PrepareTransforms();
  windowLength_ = renderer_->WindowLength();
  hop_ = renderer_->Hop();
  // The bin count is half of the smallest power of two at least 2 (W - 1), plus one: a window of
  // 1,024 gives m = 2,048 and 1,025 bins.
  std::int32_t m = 1;
  while (m < 2 * (windowLength_ - 1)) m *= 2;
  binCount_ = m / 2 + 1;
  shaper_ = std::make_unique<CSynSpectralShaper>(st_.timeline.get(), st_.rate);
  bank_ = std::make_unique<CPulseSpectrumBank>(st_.timeline.get(), st_.rate);
  for (auto* f : {&frame_, &current_, &next_, &reference_, &previousReference_, &resonanceWork_, &savedTransition_,
                  &savedTarget_, &lastStationary_, &boundaryPrimary_, &boundarySecondary_}) {
    *f = std::make_unique<CSMSFrame>();
  }
  blendWarp_ = std::make_unique<CEnvelope>();
  // The pools are reserved once, and MoveToSpares adds to them only while size is below capacity,
  // so they never reallocate during steps.
  spareFrames_.reserve(kSpareBoundaryFrames);
  spareEnvelopes_.reserve(2 * kSpareBoundaryFrames);
  // Both sample buffers hold W + 1 zero-filled values.
  samples_.reset(new std::int16_t[static_cast<std::size_t>(windowLength_) + 1]());
  powerSamples_.reset(new std::int16_t[static_cast<std::size_t>(windowLength_) + 1]());
  // The analysis of W + 1 samples at the oversampling factor, packed into N + 2 floats.
  const std::int32_t n = CSpectralProcessor::AnalysisSizeFor(static_cast<std::uint32_t>(windowLength_) + 1,
                                                             static_cast<float>(std::max<std::uint32_t>(st_.binHalving, 1)));
  unitCache_ = std::make_unique<CUnitFrameCache>(windowLength_, n + 2);
  // Work frames at their steady size, so that the first steps allocate little.
  for (CSMSFrame* f : {frame_.get(), current_.get(), next_.get()}) {
    f->AllocateBandArrays(binCount_, kFrameBandGroups, 1);
    f->ReleaseGroups(kFrameFullMask, 1, 0);
  }
  // The synthesiser is allocated once, for the bin count, bin halving, Nyquist frequency and frame
  // period known at construction.
  synthesis_ = std::make_unique<Synthesis>();
  bridge_ = std::make_unique<Bridge>(*this);
  FrameSynthesisConfig config;
  config.binCount = binCount_;
  config.binHalving = st_.binHalving;
  config.nyquist = st_.nyquist;
  config.framePeriod = st_.framePeriod;
  config.renderer = renderer_.get();
  synthesis_->synthesizer.Allocate(config);
  synthesis_->blender.Reset();
}

CSynFrameStep::~CSynFrameStep() = default;

// ---------------------------------------------------------------------------------------
// The step

void CSynFrameStep::Step(const DOZEventBlock& events, std::int16_t* samples, std::uint32_t* byteCount) {
  CSynTimeline& tl = *st_.timeline;
  // Taken first so that every stage of this frame reads the same voice snapshot; a changed
  // snapshot also clears the unit cache.
  TakeVoiceSnapshot();
  // The work frame starts each step with no groups and no flags.
  frame_->ReleaseGroups(kFrameFullMask, 1, 0);
  frame_->flags = 0;
  // Events are decoded before the record is fetched, so notes the decoder adds for this frame are
  // already in the timeline.
  if (st_.decoder != nullptr) st_.decoder->DecodeEvents(st_.frameIndex, events, tl);
  // Past the timeline's end, the last frame's record and controls are reused.
  recordIndex_ = std::min(st_.frameIndex, tl.GetEndFrame() - 1);
  const SynFrameRecord& record = tl.GetFrame(recordIndex_);
  SynControlRecord& control = tl.GetControl(recordIndex_);
  // The played pitch keeps the decoded value, NaN or very low values included, before kPitch is
  // floored. ApplyTargetPitch builds the bent and vibrato pitches from it.
  control[SynControlRecord::kPlayedPitch] = control[SynControlRecord::kPitch];
  // The negated comparison also catches NaN, so NaN and anything at or below -6,900 cents become
  // -6,900.
  if (!(control[SynControlRecord::kPitch] > kPitchFloor)) control[SynControlRecord::kPitch] = kPitchFloor;

  UpdateVoiceSelection(record);
  // Preparing upcoming notes reads unit frames into current_ and next_ and sets
  // interpolationWeight_, so it has to run before ComputeTargetFrame reads this frame's own.
  BeginNewNotes(record);
  ComputeTargetFrame(record, control);
  frame_->time = st_.time;
  ApplyNoteTransition(record);

  // Decided once, after the transition stage: glottal tracking, the consonant fade and the choice
  // of synthesis all use this answer, even if later stages change the frame.
  const bool voiced = IsVoicedFrame();
  // The frame gain starts at 1; BlendBoundaries may change it, and Render multiplies it into the
  // amplitude.
  gainFactor_ = 1.0f;
  BlendBoundaries(record);
  SmoothResonances(record);
  FollowUnitEpR(record);
  ApplyTimbre(record, control, voiced);
  TrackGlottalPhase(voiced);
  // At frame 0 the generator goes back to seed 23, so every run from the start draws the same
  // noise sequence; the synthesiser is told of the reseed.
  if (st_.frameIndex == 0) {
    st_.random.Seed(23);
    synthesis_->synthesizer.MarkReseeded();
  }
  consonantFade_ = voiced ? GetConsonantFade(record, st_.frameIndex) : 0.0f;
  lastVoiced_ = voiced;
  const bool rendered = Synthesize(record, control, voiced);
  Render(samples, rendered, control);
  *byteCount = static_cast<std::uint32_t>(2 * hop_);
  // The dump pitch is the floored control pitch plus the pitch-bend curve, without vibrato.
  control[SynControlRecord::kDumpPitch] =
      control[SynControlRecord::kPitch] + tl.GetCurveValue(CurvePitchBend, st_.frameIndex);
  // Called only after the frame's samples and control values are written.
  if (st_.decoder != nullptr) st_.decoder->DumpFrame(st_.frameIndex);
  st_.time += st_.framePeriod;
  st_.frameIndex += 1;
}

// A voiced frame needs a pitch in the work frame (group 9, not the no-pitch value) and a unit
// frame whose group-37 envelope has at least three points. Anything else takes the unvoiced
// synthesis and resets the glottal phase.
bool CSynFrameStep::IsVoicedFrame() const {
  return frame_->HasGroup(9) && frame_->pitch != -FLT_MAX && current_->HasGroup(37) && current_->group37Envelope &&
         current_->group37Envelope->GetPointCount() >= 3;
}

void CSynFrameStep::Render(std::int16_t* samples, bool rendered, const SynControlRecord& control) {
  if (!rendered) {
    RenderAt(samples, false, 0.0f);
    return;
  }
  // The level is squeezed around 0.5 with slope 0.8: 0 gives 0.1, 0.5 gives 0.5 and 1 gives 0.9.
  level_ = 0.5f + 0.8f * (control[SynControlRecord::kLevel] - 0.5f);
  const float dynamics = st_.timeline->GetCurveValue(CurveDynamics, st_.frameIndex);
  // log10(9d + 1) with d clamped at 0 (a negative curve would take the log of a negative).
  const float amplitude =
      static_cast<float>(std::log10(9.0 * std::max(0.0f, dynamics) + 1.0)) * gainFactor_ * level_;
  RenderAt(samples, true, amplitude);
}

// Writes exactly one hop to `samples`: zeros for an unrendered frame, otherwise the renderer's
// output for the work frame's spectrum at `amplitude`.
void CSynFrameStep::RenderAt(std::int16_t* samples, bool rendered, float amplitude) {
  if (!rendered) {
    std::fill_n(samples, hop_, std::int16_t{0});
    return;
  }
  renderer_->RenderFrame(synstep::MakeFrameSpectrum(*frame_), amplitude);
  std::copy_n(renderer_->Output(), hop_, samples);
}

// Puts the frame's record, controls and curve values, together with the step's carried state
// (interpolation weight, pitch ratio, glottal phase and count, consonant fade, band ratio), into
// one input. The renderer, pulse bank, host bridge, growl processor, generator and noise table go
// into the services. It then runs one of three syntheses: voiced real-time with the real-time
// preset, voiced, or unvoiced.
bool CSynFrameStep::Synthesize(const SynFrameRecord& record, const SynControlRecord& control, bool voiced) {
  CSynTimeline& tl = *st_.timeline;
  const std::int32_t f = st_.frameIndex;
  FrameSynthesisInput in;
  in.frameIndex = f;
  in.realtime = tl.realtime();
  in.note = record.note;
  in.unitPosition = record.unitPosition;
  in.newUnit = record.residualGain != 0;
  in.control = control.value.data();
  in.dynamics = tl.GetCurveValue(CurveDynamics, f);
  in.curve13 = tl.GetCurveValue(CurveTimbre18, f);
  in.curve14 = tl.GetCurveValue(CurveTimbre19, f);
  in.curve15 = tl.GetCurveValue(CurveTimbre20, f);
  in.curve20 = tl.GetCurveValue(CurveTimbre34, f);
  in.secondaryWeight = tl.GetCurveValue(CurveSecondVoiceMix, f);
  in.growlAmount = tl.GetCurveValue(CurveGrowl, f);
  in.currentUnit = current_.get();
  in.nextUnit = next_.get();
  in.interpolationWeight = interpolationWeight_;
  in.pitchRatio = pitchRatio_;
  in.glottalPhase = glottalPhase_;
  in.voicedCounter = glottalCounter_;
  in.consonantFade = consonantFade_;
  in.bandLevelRatio = bandRatio_;
  if (record.note && record.note->unitSource) in.referencePitch = record.note->unitSource->pitchKey;
  if (record.note && record.note->unitRecord.part) in.smoothingKey = record.note->unitRecord.part->pitchKey;
  in.primaryVoice = &st_.primaryVoice;
  // The second voice is passed only when a second voice library was found for the selected voice.
  in.secondaryVoice = st_.secondaryIndex >= 0 ? &st_.secondaryVoice : nullptr;
  in.singer = record.note ? SingerOf(*record.note) : nullptr;
  FrameSynthesisServices services;
  services.renderer = renderer_.get();
  services.pulseBank = bank_.get();
  services.host = bridge_.get();
  services.vqm = st_.vqm;
  services.random = &st_.random;
  services.noiseTable = st_.noise.get();
  services.noiseCount = SynEngineState::kNoiseSamples;
  if (voiced) {
    if (tl.realtime()) return synthesis_->synthesizer.SynthesizeVoicedFrameRealtime(*frame_, in, services, st_.realtimePreset);
    return synthesis_->synthesizer.SynthesizeVoicedFrame(*frame_, in, services);
  }
  return synthesis_->synthesizer.SynthesizeUnvoicedFrame(*frame_, in, services);
}

// ---------------------------------------------------------------------------------------
// Export

void CSynFrameStep::ExportStep(const DOZEventBlock& events, float* values) {
  CSynTimeline& tl = *st_.timeline;
  TakeVoiceSnapshot();
  if (st_.decoder != nullptr) st_.decoder->DecodeEvents(st_.frameIndex, events, tl);
  recordIndex_ = std::min(st_.frameIndex, tl.GetEndFrame() - 1);
  const SynFrameRecord& record = tl.GetFrame(recordIndex_);
  SynControlRecord& control = tl.GetControl(recordIndex_);
  // The decoded pitch is used as it stands here, without the floor that Step applies.
  const float decoded = control[SynControlRecord::kPitch];
  control[SynControlRecord::kPlayedPitch] = decoded;
  const std::int32_t f = st_.frameIndex;
  const float bend = tl.GetCurveValue(CurvePitchBend, f);
  // The export path passes no frame and skips the unit-frame checks.
  const float offset = ComputeVibratoOffset(nullptr, decoded, true);
  control[SynControlRecord::kBentPitch] = bend + control[SynControlRecord::kPlayedPitch];
  control[SynControlRecord::kVibratoPitch] = control[SynControlRecord::kBentPitch] + offset;
  const float c = tl.GetCurveValue(CurveDynamics, f);
  const float l = control[SynControlRecord::kLevel] - 0.5f;
  float d = c;
  // Above 1/128, with l = level - 0.5, a positive l adds l / 2 and a negative l adds l x 2c(0.6c -
  // 0.73c^2 + 0.75). A curve of 0.5 with level 1 gives 0.75; with level 0 it gives 0.5 - 0.5 x
  // 0.8675 = 0.06625.
  if (c > 1.0f / 128.0f) d = c + (l > 0.0f ? l * 0.5f : l * (2.0f * c * (0.6f * c - 0.73f * c * c + 0.75f)));
  d = std::clamp(d, 0.0f, 1.0f);
  control[SynControlRecord::kDynamics] = d;
  if (values != nullptr) {
    const SynTimelineNote* note = record.note;
    // A frame without a note or without a voice reports -FLT_MAX for the four pitches and the raw
    // dynamics curve instead of the mix.
    if (note == nullptr || note->voiceBank < 0 || note->voiceProgram < 0) {
      for (int i = 0; i < 4; ++i) values[i] = -FLT_MAX;
      values[4] = c;  // the raw dynamics curve
    } else {
      values[0] = control[SynControlRecord::kScorePitch];
      values[1] = decoded;
      values[2] = decoded + bend;
      values[3] = values[2] + offset;
      values[4] = d;
    }
  }
  st_.time += st_.framePeriod;
  st_.frameIndex += 1;
}

// Returns the vibrato's offset in cents for the current frame, or 0 when none applies. The frame
// path also lets the vibrato voice work on `frame`, but afterwards puts back the frame's
// excitation gain, slope and slope depth.
float CSynFrameStep::ComputeVibratoOffset(CSMSFrame* frame, float pitch, bool exportPath) {
  CSynTimeline& tl = *st_.timeline;
  const std::int32_t f = st_.frameIndex;
  const float depth = tl.GetCurveValue(CurveVibratoDepth, f);
  const float rate = tl.GetCurveValue(CurveVibratoRate, f);
  const float factor = tl.GetCurveValue(CurveVibratoExtra, f);
  // A vibrato needs a pitch and positive depth and rate curves.
  bool allowed = pitch > -FLT_MAX && depth > 0.0f && rate > 0.0f;
  if (!exportPath) {
    // The unit frame must carry resonances and an excitation resonance; its excitation
    // envelope (group 23) is not read here.
    allowed = allowed && current_->HasGroup(21) && current_->HasGroup(22) && current_->excitationResonanceCount > 0;
  }
  float offset = 0.0f;
  const CDBParamsArray* params = voices_ ? voices_->GetParams() : nullptr;
  if (allowed && st_.vibrato && params) {
    // Curve values are truncated to int, then wrapped to a byte: a value of 300 gives key 44.
    const auto bank = static_cast<std::uint8_t>(static_cast<std::int32_t>(tl.GetCurveValue(CurveVibratoKey1, f)));
    const auto program = static_cast<std::uint8_t>(static_cast<std::int32_t>(tl.GetCurveValue(CurveVibratoKey2, f)));
    const auto index = static_cast<std::uint8_t>(static_cast<std::int32_t>(tl.GetCurveValue(CurveVibratoPresetId, f)));
    char name[CSynVVibrato::kNameCapacity] = {};
    // Only a preset whose name is found (status 0) is selected; otherwise the frame counts as
    // having no vibrato.
    if (params->FindName(name, sizeof name, bank, program, CDBParams::kVibratoPreset, index) == 0) {
      st_.vibrato->SelectVibrato(bank, program, name, 0, pitch, 1);
      // The depth fades in over 0.35 s from vibratoStart_, the time of the last frame without
      // vibrato: 0.175 s in, the depth is halved.
      const float w = static_cast<float>(std::min(1.0, (st_.time - vibratoStart_) / kVibratoFadeIn));
      if (exportPath) {
        st_.vibrato->AdvanceExport(w * depth, rate, &offset);
      } else {
        const float gain = frame->excitationGain, slope = frame->excitationSlope, sd = frame->excitationSlopeDepth;
        // The vibrato voice runs with slope -0.001 and depth 80 set on the frame; the frame's own
        // values are restored right after.
        frame->excitationSlope = -0.001f;
        frame->excitationSlopeDepth = 80.0f;
        st_.vibrato->AdvanceFrame(CSynVVibrato::kAllFlags, frame, w * depth, rate, &offset);
        frame->excitationGain = gain;
        frame->excitationSlope = slope;
        frame->excitationSlopeDepth = sd;
      }
      (void)factor;
      return offset;
    }
  }
  // Without a vibrato the voice forgets its play position (the frame path) and the fade-in
  // starts again.
  if (!exportPath && st_.vibrato) st_.vibrato->ClearPlay();
  (void)allowed;
  // Every frame without vibrato moves the fade-in start to the current time, so a new vibrato
  // begins from a small depth.
  vibratoStart_ = st_.time;
  return 0.0f;
}

// ---------------------------------------------------------------------------------------
// Stages 1-3

const CDBSinger* CSynFrameStep::SingerOf(const SynTimelineNote& note) {
  if (!voices_ && st_.voiceTable != nullptr) TakeVoiceSnapshot();
  return voices_ ? voices_->FindSinger(note.voiceBank, note.voiceProgram) : nullptr;
}

void CSynFrameStep::TakeVoiceSnapshot() {
  std::shared_ptr<const VoiceTableSnapshot> next = st_.voiceTable ? st_.voiceTable->Snapshot() : nullptr;
  // Compared while the held snapshot is alive: equal pointers are the same snapshot.
  if (next != voices_) unitCache_->Clear();
  voices_ = std::move(next);
}

// Returns false for no singer, a negative phoneme, or a singer without a dictionary or unit group.
bool CSynFrameStep::InClass(const SynTimelineNote& note, std::int32_t phoneme, const char* name) {
  const CDBSinger* singer = SingerOf(note);
  if (singer == nullptr || phoneme < 0 || singer->GetDictionary() == nullptr) return false;
  const CPhoneticUnitGroup* group = singer->GetDictionary()->GetUnitGroup();
  return group != nullptr && group->IsIdInGroup(static_cast<std::uint32_t>(phoneme), name) != 0;
}

// Notes without a voice (bank or program -1) keep the current selection, and a note of the already
// selected voice changes nothing.
void CSynFrameStep::UpdateVoiceSelection(const SynFrameRecord& record) {
  const SynTimelineNote* note = record.note;
  if (note == nullptr || note->voiceBank == -1 || note->voiceProgram == -1) return;
  if (note->voiceBank == st_.bank && note->voiceProgram == st_.program) return;
  SelectVoice(note->voiceBank, note->voiceProgram);
}

// Switches the instance to a voice. It records whether the voice's dictionary has a vowel group,
// loads the primary and secondary voice parameters from its UVoice record, finds its second voice
// library and switches the growl profiles.
void CSynFrameStep::SelectVoice(std::int32_t bank, std::int32_t program) {
  const CDBSinger* singer = voices_ ? voices_->FindSinger(bank, program) : nullptr;
  // The "Vowels" group of the voice's dictionary.
  st_.hasVowelGroup = singer && singer->GetDictionary() && singer->GetDictionary()->GetUnitGroup() &&
                      singer->GetDictionary()->GetUnitGroup()->FindClass("Vowels") >= 0;
  // A voice missing from the snapshot keeps the previous parameters, bank and program, so
  // UpdateVoiceSelection tries again on the next frame; only hasVowelGroup has been cleared.
  if (singer == nullptr) return;
  st_.primaryVoice.Clear();
  st_.secondaryVoice.Clear();
  st_.secondaryIndex = -1;
  UVoiceTableEntryV4 record{};
  if (voices_->GetUVoiceRecord(bank, program, &record)) {
    // Stored values are cast to int8_t, so a stored 200 becomes -56.
    st_.primaryVoice.SetById(18, static_cast<std::int8_t>(record.parameters[0]));
    st_.primaryVoice.SetById(19, static_cast<std::int8_t>(record.parameters[1]));
    st_.primaryVoice.SetById(20, static_cast<std::int8_t>(record.parameters[2]));
    st_.primaryVoice.SetById(34, static_cast<std::int8_t>(record.parameters[3]));
    st_.secondaryVoice.SetById(18, static_cast<std::int8_t>(record.secondaryParameters[0]));
    st_.secondaryVoice.SetById(19, static_cast<std::int8_t>(record.secondaryParameters[1]));
    st_.secondaryVoice.SetById(20, static_cast<std::int8_t>(record.secondaryParameters[2]));
    st_.secondaryVoice.SetById(34, static_cast<std::int8_t>(record.secondaryParameters[3]));
    // The second set's [4] is the opening, which the voice database never stores; the
    // second voice's level is its volume, [5].
    st_.secondaryVoice.SetP11(static_cast<std::int8_t>(record.secondaryParameters[5]));
    // An empty library id leaves secondaryIndex at -1, which the synthesis and transition stages
    // read as no second voice.
    if (record.secondaryVoiceLibraryId[0] != 0) {
      st_.secondaryIndex = voices_->FindVoiceLibraryIndex(record.secondaryVoiceLibraryId);
    }
  }
  st_.bank = bank;
  st_.program = program;
  // The voice's growl profiles, or the processor off for a voice without them.
  st_.SwitchVQMProfiles(singer);
}

namespace {

// How far a note's boundary blend reaches after its start (frames); the blend reaches 20
// frames before it.
std::int32_t BoundaryReachAfter(const SynTimelineNote& n) {
  // Twice the next head, at least 16: a head of 5 reaches 16 frames and a head of 12 reaches 24.
  return std::max<std::int32_t>(16, 2 * static_cast<std::int32_t>(n.unitData.nextHead));
}

template <class T>
void MoveToSpares(SynOwned<T>& owned, std::vector<SynOwned<T>>& spares) {
  // Moves the object only while the pool has reserved room, so the pool never reallocates;
  // otherwise the object stays in its slot.
  if (owned && spares.size() < spares.capacity()) spares.push_back(std::move(owned));
}

template <class T>
void TakeSpare(SynOwned<T>& owned, std::vector<SynOwned<T>>& spares) {
  // Fills only an empty slot; a slot that holds an object keeps it.
  if (!owned && !spares.empty()) {
    owned = std::move(spares.back());
    spares.pop_back();
  }
}

}  // namespace

// Retires notes whose boundary blends are over and returns their boundary frames and envelopes to
// the spare pools.
void CSynFrameStep::ReclaimPassedBoundaries(const SynFrameRecord& record) {
  CSynTimeline& tl = *st_.timeline;
  auto it = tl.NoteIteratorOf(record.note);
  if (it == tl.NotesEnd() || it == tl.NotesReverseEnd()) return;
  const std::int32_t t = st_.frameIndex;
  // Back from the note before the current one over a bounded number of notes (a note's
  // reach may outlast that of later notes, so handled notes do not end the walk); notes
  // still within their blend's reach are passed over. A note farther back keeps its
  // objects with its record, which reuses them.
  std::int32_t walked = 0;
  // The comma expression steps back before testing, so the current note is never reclaimed and at
  // most kReclaimWalk earlier notes are looked at.
  for (auto b = it; --b, b != tl.NotesReverseEnd() && walked < kReclaimWalk; ++walked) {
    SynTimelineNote& n = *b;
    SynNoteUnitData& d = n.unitData;
    // A note that starts at frame 100 with a reach of 16 is reclaimed from frame 117 on.
    if (d.passed || t <= n.startFrame + BoundaryReachAfter(n)) continue;
    // Its boundary is behind the step for good: nothing reads it again, and it is never
    // prepared again (only notes after the current one are).
    d.passed = 1;
    // With ready cleared WalkBoundaries skips the note, and with prepare cleared BeginNewNotes
    // passes over it.
    d.ready = 0;
    n.prepare = 0;
    MoveToSpares(d.previousFrame, spareFrames_);
    MoveToSpares(d.nextFrame, spareFrames_);
    for (auto* pair : {&d.envelopesBeforeStart, &d.envelopesAtStart}) {
      for (auto& e : *pair) MoveToSpares(e, spareEnvelopes_);
    }
    // Objects the full spares had no room for stay with the record, which reuses them.
  }
}

// Fills only empty slots; a slot the note already holds keeps its frame.
void CSynFrameStep::GiveSpareFrames(SynNoteUnitData& data) {
  TakeSpare(data.previousFrame, spareFrames_);
  TakeSpare(data.nextFrame, spareFrames_);
}

void CSynFrameStep::GiveSpareEnvelopes(std::array<SynOwned<CEnvelope>, 2>& pair, const CSMSFrame* first,
                                       const CSMSFrame* second) {
  // Only the slots the copy fills (a frame with a group-37 envelope), so that spares are
  // not held by slots that stay empty.
  const CSMSFrame* frames[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    if (synstep::HasCopiedEnvelope(frames[i])) TakeSpare(pair[static_cast<std::size_t>(i)], spareEnvelopes_);
  }
}

// Prepares each note after the current one that asks for it and starts within the look-ahead.
// Preparing covers the unit frames just before and at its start, the envelopes copied from them,
// the band power on each side, and the transition between the two phonemes.
void CSynFrameStep::BeginNewNotes(const SynFrameRecord& record) {
  CSynTimeline& tl = *st_.timeline;
  if (record.note == nullptr) return;
  auto it = tl.NoteIteratorOf(record.note);
  if (it == tl.NotesEnd()) return;
  // Passed notes are reclaimed first, so their objects are in the pools for the notes prepared
  // below.
  ReclaimPassedBoundaries(record);
  // Notes are prepared up to the sequencer's look-ahead (its delay value) ahead.
  const std::int32_t horizon = st_.frameIndex + (st_.decoder ? std::max(0, st_.decoder->LookAheadFrames()) : 0);
  for (++it; it != tl.NotesEnd(); ++it) {
    SynTimelineNote& note = *it;
    if (note.unitData.ready != 0 || note.prepare == 0) continue;
    // The loop stops at the first unprepared note that starts past the horizon, without looking at
    // later notes.
    if (note.startFrame > horizon) break;
    SynTimelineNote* before = tl.GetFrame(note.startFrame - 1).note;
    SynTimelineNote* at = tl.GetFrame(note.startFrame).note;
    // Both the frame before the start and the frame at it need unit data; otherwise the note stays
    // unready and is tried again on the next step.
    if (!HasUnit(before) || !HasUnit(at)) continue;
    GiveSpareFrames(note.unitData);
    const bool prevSingle = IsStationary(*before);
    const bool nextSingle = IsStationary(note);
    // This is the phoneme the earlier note ends on: its only one when it is held, otherwise its
    // second.
    const std::int32_t prevPhoneme = prevSingle ? before->firstPhoneme : before->secondPhoneme;
    // Frames after the earlier note's left segment: start 100, left segment 10 and end 130 give
    // 20. The value is clamped at 0.
    const auto prevTail = static_cast<std::uint32_t>(
        std::max(0, before->endFrame - (before->startFrame + before->leftSegmentFrames)));
    synstep::SetupTransition(note.unitData, static_cast<std::uint32_t>(std::max(prevPhoneme, 0)),
                             static_cast<std::uint32_t>(std::max(note.firstPhoneme, 0)), prevSingle, nextSingle,
                             static_cast<std::uint32_t>(std::max(0, before->Length())),
                             static_cast<std::uint32_t>(std::max(0, note.Length())), prevTail,
                             static_cast<std::uint32_t>(std::max(0, note.leftSegmentFrames)), st_.rate);
    // The envelopes come from the heavier of the two frames read last, then the other.
    auto heavierFirst = [this] {
      const bool nextHeavier = interpolationWeight_ >= 0.5f;
      return std::pair<CSMSFrame*, CSMSFrame*>{nextHeavier ? current_.get() : next_.get(),
                                               nextHeavier ? next_.get() : current_.get()};
    };
    // Each boundary read reloads current_ and next_ and sets interpolationWeight_, so the heavier
    // pair is chosen again after each read.
    PrepareBoundaryFrame(note, note.startFrame - 1, *note.unitData.previousFrame);
    auto [first, second] = heavierFirst();
    GiveSpareEnvelopes(note.unitData.envelopesBeforeStart, first, second);
    synstep::CopyEnvelopesBeforeStart(note.unitData, first, second, 0.0f);
    // The power is read from current_ after GetBandPower has shaped it for an unvoiced-fricative
    // note; each side uses its own note.
    note.unitData.previousLevel = GetBandPower(*current_, *before);
    PrepareBoundaryFrame(note, note.startFrame, *note.unitData.nextFrame);
    std::tie(first, second) = heavierFirst();
    GiveSpareEnvelopes(note.unitData.envelopesAtStart, first, second);
    synstep::CopyEnvelopesAtStart(note.unitData, first, second, 0.0f);
    note.unitData.nextLevel = GetBandPower(*current_, note);
  }
}

// Fills `out` with the unit frame of timeline frame `frame`, transposed to that frame's target
// pitch. boundarySinusoids_ is kept as the largest sinusoid count seen so far.
void CSynFrameStep::PrepareBoundaryFrame(SynTimelineNote& note, std::int32_t frame, CSMSFrame& out) {
  CSynTimeline& tl = *st_.timeline;
  const SynFrameRecord& record = tl.GetFrame(frame);
  SynControlRecord& control = tl.GetControl(frame);
  (void)note;
  // Boundary frames pass from note to note; each is given room for as many sinusoids as
  // any boundary frame has held, so a frame grows at most once for each new largest count
  // instead of whenever it meets a larger frame than it held before.
  for (FrameArray<float>* a : {&out.magnitudes, &out.frequencies, &out.phases}) {
    if (a->capacity() < boundarySinusoids_) a->Grow(boundarySinusoids_, a->capacity());
  }
  // The boundary frame is read as the step will read that frame: its unit frame index (a
  // held note counts from its offset by timeline frames) and its curve values are those of
  // `frame`, not of the frame being synthesised, which lies ahead of a note's start by up
  // to the look-ahead.
  const std::int32_t synthesised = st_.frameIndex;
  // Restored further down; a return added before that restore would leave the step on the boundary
  // frame.
  st_.frameIndex = frame;
  // The boundary frames keep no sample spectrum (the blends do not read it), so a note
  // record stays small.
  ReadUnitFrame(record, out, false, kFrameFullMask & ~kFrameBandGroups);
  auto mark = [this, &out] {
    boundarySinusoids_ = std::max(boundarySinusoids_, static_cast<std::uint32_t>(std::max(out.sinusoidCount, 0)));
  };
  mark();  // as read, and again as transposed (either may hold more)
  // The boundary frame's own pitch; the controls of that frame are left as they are.
  SynControlRecord copy = control;
  ApplyTargetPitch(out, record, copy, 0.0f);
  mark();
  st_.frameIndex = synthesised;
}

// Averages level squared plus phase squared over all bands, after the unvoiced-fricative shaping:
// two bands (3, 4) and (0, 0) give (25 + 0) / 2 = 12.5. A frame without groups 4 and 5, or without
// bands, gives 0.
float CSynFrameStep::GetBandPower(CSMSFrame& frame, const SynTimelineNote& note) {
  ShapeUnvoicedFricative(frame, &note);
  if (!frame.HasGroup(4) || !frame.HasGroup(5) || frame.bandCount < 1) return 0.0f;
  double sum = 0.0;
  for (std::int32_t k = 0; k < frame.bandCount; ++k) {
    sum += static_cast<double>(frame.bandLevels[k]) * frame.bandLevels[k] +
           static_cast<double>(frame.bandPhases[k]) * frame.bandPhases[k];
  }
  return static_cast<float>(sum / frame.bandCount);
}

// For a note whose first phoneme is an unvoiced fricative, attenuates the low bands. Below 500 Hz
// both arrays are scaled by 0.0031622776, between 500 and 1,000 Hz the factor rises linearly to
// about 1, and higher bands are left untouched.
void CSynFrameStep::ShapeUnvoicedFricative(CSMSFrame& frame, const SynTimelineNote* note) {
  if (note == nullptr || !InClass(*note, note->firstPhoneme, "UnvoicedFricatives")) return;
  if (!frame.HasGroup(4) || !frame.HasGroup(5)) return;
  const std::int32_t n = frame.bandCount;
  // The + 0.5 rounds the band edges. With 1,025 bands and a Nyquist frequency of 22,050, low is
  // 23.72 and high is 46.94, so bands 0 to 23 get the floor and bands 24 to 46 the ramp.
  const double low = (n - 1) * 500.0 / st_.nyquist + 0.5;
  const double high = (n - 1) * 1000.0 / st_.nyquist + 0.5;
  for (std::int32_t k = 0; k < n; ++k) {
    double g;
    if (k < low) {
      g = 0.0031622776;
    } else if (k < high) {
      g = 0.0031622776 + 0.99683774 * (k - low) / (high - low);
    } else {
      break;
    }
    frame.bandLevels[k] = static_cast<float>(frame.bandLevels[k] * g);
    frame.bandPhases[k] = static_cast<float>(frame.bandPhases[k] * g);
  }
}

// Takes the square root of the summed squares over all bands except the first and last, divided by
// n - 1. Fewer than three bands, or missing groups 4 and 5, give 0.
float CSynFrameStep::GetBandMagnitude(const CSMSFrame& frame) {
  const std::int32_t n = frame.bandCount;
  if (n < 3 || !frame.HasGroup(4) || !frame.HasGroup(5)) return 0.0f;
  double sum = 0.0;
  for (std::int32_t k = 1; k <= n - 2; ++k) {
    sum += static_cast<double>(frame.bandLevels[k]) * frame.bandLevels[k] +
           static_cast<double>(frame.bandPhases[k]) * frame.bandPhases[k];
  }
  return static_cast<float>(std::sqrt(sum) / (n - 1));
}

// Counts a held note's unit frame from its unit offset in timeline frames: offset 40, start 100
// and frame 105 give 45.
std::int32_t CSynFrameStep::StationaryIndex(const SynTimelineNote& note) const {
  return note.GetUnitFrameOffset() - note.startFrame + st_.frameIndex;
}

// Builds the target frame in frame_. It reads the unit frame, interpolated where the position
// falls between two, and tracks the band-magnitude ratio over runs of frames with a non-zero
// residual gain. It then transposes the frame to the control pitch with bend and vibrato.
void CSynFrameStep::ComputeTargetFrame(const SynFrameRecord& record, SynControlRecord& control) {
  ReadUnitFrame(record, *frame_, true);
  const SynTimelineNote* note = record.note;
  if (record.residualGain != 0 && HasUnit(note)) {
    ReadNoteFrame(*note, static_cast<std::int32_t>(record.unitPosition), *reference_, false, true, st_.frameIndex,
                  false, kReadNeighbourBlend | kReadSecondVoice);
    const float m = GetBandMagnitude(*reference_);
    // The running maximum restarts at the first frame of each such run: magnitudes 2, 4 and 1 give
    // ratios 1, 1 and 4.
    if (!lastNewUnit_) runningMax_ = 0.0f;
    runningMax_ = std::max(runningMax_, m);
    // A band ratio M / m with m <= 0 or not finite counts as 1.
    const float ratio = runningMax_ / m;
    bandRatio_ = (m > 0.0f && std::isfinite(ratio)) ? ratio : 1.0f;
  }
  lastNewUnit_ = record.residualGain != 0;
  const float pitch = control[SynControlRecord::kPitch];
  // The vibrato offset comes from the floored control pitch and may also change frame_ before the
  // pitch is applied.
  const float offset = ComputeVibratoOffset(frame_.get(), pitch, false);
  ApplyTargetPitch(*frame_, record, control, offset);
}

// Reads the unit frame of the record's note into current_ and, limited to `mask`, into `target`.
// With `interpolate`, a fractional position also reads the neighbouring unit frame into next_ and
// blends the two. interpolationWeight_ is left holding the position's fractional weight, whether
// or not a blend happened.
void CSynFrameStep::ReadUnitFrame(const SynFrameRecord& record, CSMSFrame& target, bool interpolate,
                                  std::uint64_t mask) {
  const SynTimelineNote* note = record.note;
  interpolationWeight_ = 0.0f;
  // Without a unit, both frames end up empty and pitchless, which makes the frame unvoiced.
  if (!HasUnit(note)) {
    current_->ReleaseGroups(kFrameFullMask, 1, 0);
    current_->flags = 0;
    current_->pitch = -FLT_MAX;
    target.ReleaseGroups(kFrameFullMask, 1, 0);
    target.flags = 0;
    target.pitch = -FLT_MAX;
    return;
  }
  const bool stationary = IsStationary(*note);
  const bool realtime = st_.timeline->realtime();
  std::int32_t index;
  float weight = 0.0f;
  std::int32_t direction = 1;
  // A held note outside real time, or one with a unit offset, uses StationaryIndex; an
  // articulation with a unit offset counts from that offset. All other notes use the record's
  // fractional position. Forward, position 12.3 reads frames 12 and 13 with weight 0.3; reversed,
  // with 20 unit frames, it reads 13 and 12 with weight 0.7.
  if (stationary && (!realtime || note->hasUnitFrameOffset)) {
    index = StationaryIndex(*note);
  } else if (!stationary && note->hasUnitFrameOffset) {
    index = note->unitFrameOffset - note->startFrame + st_.frameIndex;
  } else {
    const float x = record.unitPosition;
    if (note->reversed) {
      const float last = static_cast<float>(std::max(0, note->unitRecord.part->frameCount - 1));
      const float xl = std::min(x, last);
      index = static_cast<std::int32_t>(std::min(last, std::ceil(xl)));
      weight = static_cast<float>(index) - xl;
      direction = -1;
    } else {
      index = static_cast<std::int32_t>(x);
      weight = x - static_cast<float>(index);
    }
    // A negative position reads a single frame with no blend.
    if (x < 0.0f) weight = 0.0f;
  }
  interpolationWeight_ = weight;
  const std::uint32_t flags = kReadNeighbourBlend | kReadSecondVoice;
  ReadNoteFrame(*note, index, *current_, stationary, true, st_.frameIndex, true, flags);
  // A weight at or below 1e-8 copies current_ as it is.
  if (interpolate && weight > 1e-8f) {
    ReadNoteFrame(*note, index + direction, *next_, stationary, true, st_.frameIndex, true, flags);
    CSMSFrame::Interpolate(*current_, *next_, target, mask, weight, 0, 44100, 128, 1.0f, 0, nullptr);
    // When the blend left no pitch group, the pitch and cents flag come from the nearer unit
    // frame: next_ from weight 0.5 on.
    if (!target.HasGroup(9)) {
      const CSMSFrame& from = weight >= 0.5f ? *next_ : *current_;
      target.pitch = from.pitch;
      target.flags |= from.flags & (FrameGroup(9) | kFrameFlagPitchInCents);
    }
  } else {
    current_->CopyTo(&target, mask, 1);
    target.flags = (target.flags & ~kFrameFlagPitchInCents) | (current_->flags & kFrameFlagPitchInCents);
    // A target that has no group 9 after the copy gets the no-pitch value.
    target.pitch = target.HasGroup(9) ? current_->pitch : -FLT_MAX;
  }
}

// Reads the unit frame of timeline frame `frame` into `out` without interpolation, then moves its
// excitation gain to that frame's sung pitch, as ApplyTargetPitch does for the target. A frame
// without unit data leaves `out` as it was.
void CSynFrameStep::ReadBoundaryFrame(std::int32_t frame, CSMSFrame& out, std::uint32_t flags) {
  CSynTimeline& tl = *st_.timeline;
  const SynFrameRecord& record = tl.GetFrame(frame);
  const SynTimelineNote* note = record.note;
  if (!HasUnit(note)) return;
  const bool stationary = IsStationary(*note);
  std::int32_t index;
  if (note->hasUnitFrameOffset) {
    index = note->unitFrameOffset - note->startFrame + frame;
  } else {
    // Without a unit offset, the position is truncated and negatives become 0.
    index = static_cast<std::int32_t>(std::max(0.0f, record.unitPosition));
  }
  SecondVoicePartner partner;
  ReadNoteFrame(*note, index, out, stationary, false, frame, false, flags, &partner);
  // The excitation gain was recorded at the unit's pitch; the target of this frame had it
  // moved to the sung pitch, and so do these frames, whose resonance groups stand in for
  // the target's. Source: the recorded pitch of a stationary unit, else the frame's own.
  if (record.pitchDrop != 0 || !out.HasGroup(22) || !out.HasGroup(9) || out.pitch == -FLT_MAX) return;
  float recordedCents = note->unitRecord.part->pitchKey;
  float sourceCents = stationary ? recordedCents : GetFramePitchCents(out);
  if (partner.blended) {
    recordedCents = partner.recordedPitch;
    sourceCents = stationary ? recordedCents : partner.framePitch;
  }
  const SynControlRecord& control = tl.GetControl(frame);
  // That frame's vibrato offset is recovered as vibrato pitch minus bent pitch, both stored by
  // ApplyTargetPitch.
  const float vibrato = control[SynControlRecord::kVibratoPitch] - control[SynControlRecord::kBentPitch];
  const float targetHz = TargetHz(control[SynControlRecord::kPitch] + tl.GetCurveValue(CurvePitchBend, frame) + vibrato);
  const float sourceHz = CentsToHz(sourceCents);
  if (!(sourceHz > 0.0f) || !(targetHz > 0.0f)) return;
  const float r = targetHz / sourceHz;
  // The same ratio limits as in ApplyTargetPitch: outside 0.01 to 100 the gain is left alone.
  if (!(r > 0.01f && r < 100.0f)) return;
  out.excitationGain += ExcitationGainStep(targetHz, sourceHz, CentsToHz(recordedCents), stationary);
}

// Converts cents relative to the master tune into Hz, capped at the Nyquist frequency: 1,200 cents
// at 440 Hz give 880 Hz, and 8,000 cents give about 44,700 Hz, capped to 22,050.
float CSynFrameStep::TargetHz(float cents) const {
  const auto hz = static_cast<float>(st_.masterTune * std::pow(2.0, cents / 1200.0));
  return std::min(hz, st_.nyquist);
}

// Adds six units per octave of the pitch ratio. An articulation moved up has its ratio capped at
// 1.5 x target / recorded. For target 440 and source 220, x = 2 and the step is 6 when the
// recorded pitch is 220, but x = 1.5 and the step about 3.51 when it is 440.
float CSynFrameStep::ExcitationGainStep(float targetHz, float sourceHz, float recordedHz, bool stationary) {
  const float r = targetHz / sourceHz;
  float x = r;
  if (!stationary && r > 1.0f && recordedHz > 0.0f) x = std::min(r, 1.5f * targetHz / recordedHz);
  return static_cast<float>(6.0 * std::log2(x));
}

// Transposes `frame` to the control pitch plus bend and `offset`, rebuilding its harmonics and
// moving its excitation gain, then writes the bent, vibrato and carried pitches into `control`.
// When the frame cannot be pitched (pitch drop, no source or target pitch, ratio out of range),
// its sinusoid and pitch groups are released.
void CSynFrameStep::ApplyTargetPitch(CSMSFrame& frame, const SynFrameRecord& record, SynControlRecord& control,
                                     float offset) {
  const SynTimelineNote* note = record.note;
  CSynTimeline& tl = *st_.timeline;
  const float bend = tl.GetCurveValue(CurvePitchBend, st_.frameIndex);
  float sourceHz = 0.0f;
  float storedHz = 0.0f;
  const CDBDataPhUPart* part = note ? note->unitRecord.part : nullptr;
  // The source pitch is a held note's recorded key, or for an articulation the current unit
  // frame's pitch, blended toward next_ by the interpolation weight.
  if (part != nullptr) {
    storedHz = CentsToHz(part->pitchKey);
    if (IsStationary(*note)) {
      sourceHz = storedHz;
    } else {
      sourceHz = GetPitchHz(*current_);
      if (interpolationWeight_ > 1e-8f && next_->HasGroup(9)) {
        const float nextHz = GetPitchHz(*next_);
        if (sourceHz > 0.0f && nextHz > 0.0f) sourceHz += (nextHz - sourceHz) * interpolationWeight_;
      }
    }
  }
  const float targetHz = TargetHz(control[SynControlRecord::kPitch] + bend + offset);
  bool pitched = false;
  if (record.pitchDrop == 0 && sourceHz > 0.0f && targetHz > 0.0f && frame.HasGroup(9) && frame.pitch != -FLT_MAX) {
    const float r = targetHz / sourceHz;
    if (r > 0.01f && r < 100.0f) {
      pitched = true;
      // The harmonic series rebuilt at the new fundamental: harmonic k takes the frequency
      // of source harmonic trunc(max(0, (k + 1) r - 0.5)), scaled to its new number.
      if (frame.HasGroup(0) && frame.HasGroup(1) && frame.sinusoidCount > 0) {
        std::int32_t sourceCount = frame.sinusoidCount;
        const bool blend = interpolationWeight_ > 1e-8f && next_->HasGroup(1);
        if (blend) sourceCount = std::min(current_->sinusoidCount, next_->sinusoidCount);
        const CSMSFrame& src = *current_;
        // 40 source sinusoids at ratio 2 give 20 new harmonics.
        const std::int32_t count = std::max(0, static_cast<std::int32_t>(static_cast<float>(sourceCount) / r));
        // Source arrays come from the unit frames, so the output can be written in place
        // into the frame's own arrays (sized for count + 1 entries).
        if (frame.sinusoidCount < count + 1) frame.AllocateSinusoids(count + 1, kFrameSinusoidGroups, 0);
        std::int32_t written = 0;
        for (std::int32_t k = 0; k < count && src.HasGroup(1); ++k) {
          // With r = 2, k = 0 reads source index trunc(1.5) = 1 and scales it by 1 x 2 / 2, so the
          // source's second harmonic becomes the new fundamental.
          std::int32_t index = static_cast<std::int32_t>(std::max(0.0f, (k + 1) * r - 0.5f));
          if (index >= src.sinusoidCount) break;
          while (index < src.sinusoidCount - 1 && !(src.frequencies[index] > 0.0f)) ++index;
          float f = src.frequencies[index];
          float mag = src.magnitudes[index];
          if (blend && index < next_->sinusoidCount && next_->frequencies[index] > 0.0f) {
            f += (next_->frequencies[index] - f) * interpolationWeight_;
            mag += (next_->magnitudes[index] - mag) * interpolationWeight_;
          }
          f *= (k + 1) * r / static_cast<float>(index + 1);
          // A harmonic above 95% of the Nyquist frequency ends the series.
          if (f > 0.95f * st_.nyquist) break;
          frame.frequencies[k] = f;
          frame.magnitudes[k] = mag;
          written = k + 1;
        }
        // A terminating entry above the Nyquist frequency follows the last written harmonic.
        frame.frequencies[written] = st_.nyquist + 1.0f;
        frame.magnitudes[written] = kNoMagnitude;
        frame.sinusoidCount = written;
      }
      if (frame.HasGroup(22)) frame.excitationGain += ExcitationGainStep(targetHz, sourceHz, storedHz, IsStationary(*note));
      frame.flags |= FrameGroup(9) | kFrameFlagPitchInCents;
      // This equals the target pitch in cents, since sourceHz x r is targetHz.
      frame.pitch = synstep::HzToCents(sourceHz * r);
      // pitchRatio_ changes only when the frame is pitched; otherwise it keeps the last ratio.
      pitchRatio_ = r;
    }
  }
  if (!pitched) {
    // Releasing the pitch group clears the field: the no-pitch value is set afterwards.
    frame.ReleaseGroups(kFrameSinusoidGroups | FrameGroup(9), 1, 0);
    frame.flags &= ~(FrameGroup(9) | kFrameFlagPitchInCents);
    frame.pitch = -FLT_MAX;
  }
  // These control values are written on every call, pitched or not.
  control[SynControlRecord::kBentPitch] = bend + control[SynControlRecord::kPlayedPitch];
  control[SynControlRecord::kVibratoPitch] = control[SynControlRecord::kBentPitch] + offset;
  control[SynControlRecord::kCarried] = pitched ? frame.pitch : -FLT_MAX;
}

// ---------------------------------------------------------------------------------------
// Stage 4 and the resonance stages

void CSynFrameStep::ApplyNoteTransition(const SynFrameRecord& record) {
  SynTimelineNote* note = record.note;
  if (!HasUnit(note)) return;
  CSynTimeline& tl = *st_.timeline;
  const bool stationary = IsStationary(*note);
  const bool first = st_.frameIndex == note->startFrame;
  if (stationary) {
    const bool secondary = st_.secondaryIndex >= 0;
    if (first) {
      const SynTimelineNote* previous = tl.GetFrame(st_.frameIndex - 1).note;
      const bool afterArticulation = previous != nullptr && previous->secondPhoneme != SynTimelineNote::kNoPhoneme;
      // A vowel held on over several stationary notes keeps the resonances the work frame
      // holds; a stationary note of another phoneme starts from its own.
      const bool samePhoneme = previous != nullptr && !afterArticulation && HasUnit(previous) &&
                               previous->firstPhoneme == note->firstPhoneme;
      if (afterArticulation && savedTransition_->HasGroup(21)) {
        savedTransition_->CopyTo(resonanceWork_.get(), kResonanceGroups, 0);
      } else if (!samePhoneme) {
        resonanceWork_->ReleaseGroups(kResonanceGroups, 1, 0);
      }
      if (afterArticulation && secondary) {
        boundaryPrimary_->ReleaseGroups(kFrameFullMask, 1, 0);
        boundarySecondary_->ReleaseGroups(kFrameFullMask, 1, 0);
        ReadBoundaryFrame(st_.frameIndex - 1, *boundaryPrimary_, kReadNeighbourBlend);
        ReadBoundaryFrame(st_.frameIndex - 1, *boundarySecondary_, kReadSecondVoice | kReadSecondVoiceFull);
        // When the mix just before the start is below 1/128, the primary boundary frame takes the
        // saved transition's resonances instead of its own.
        if (tl.GetCurveValue(CurveSecondVoiceMix, st_.frameIndex - 1) < 1.0f / 128.0f) {
          savedTransition_->CopyTo(boundaryPrimary_.get(), kResonanceGroups, 0);
        }
      }
    }
    if (secondary && boundaryPrimary_->HasGroup(21) && boundarySecondary_->HasGroup(21)) {
      const float w = tl.GetCurveValue(CurveSecondVoiceMix, st_.frameIndex);
      CSMSFrame::Interpolate(*boundaryPrimary_, *boundarySecondary_, *resonanceWork_, kResonanceGroups, w, 3, 44100,
                             128, 1.0f, 0, nullptr);
    }
    // Kept before resonanceWork_ overwrites frame_, so that savedTransition_ below gets the unit's
    // own resonances.
    frame_->CopyTo(savedTarget_.get(), kResonanceGroups, 0);
    // reference_ feeds FollowUnitEpR: outside real time the note's unit frame is read fresh, and
    // in real time the target's resonances stand in for it.
    if (!tl.realtime()) {
      reference_->ReleaseGroups(kFrameFullMask, 1, 0);
      ReadNoteFrame(*note, StationaryIndex(*note), *reference_, true, false, st_.frameIndex, false, 0);
    } else {
      frame_->CopyTo(reference_.get(), kResonanceGroups, 0);
    }
    if (resonanceWork_->HasGroup(21)) {
      resonanceWork_->CopyTo(frame_.get(), kResonanceGroups, 0);
      resonanceWork_->CopyTo(current_.get(), kResonanceGroups, 0);
    }
  }
  (stationary ? *savedTarget_ : *frame_).CopyTo(savedTransition_.get(), kResonanceGroups, 0);
  // At a held note's first frame, the carried resonances also go into its own boundary frames and
  // into those of later prepared notes flagged to take them.
  if (stationary && first && resonanceWork_->HasGroup(21)) {
    if (note->unitData.ready && note->unitData.previousFrame && note->unitData.nextFrame) {
      resonanceWork_->CopyTo(note->unitData.previousFrame.get(), kResonanceGroups, 0);
      resonanceWork_->CopyTo(note->unitData.nextFrame.get(), kResonanceGroups, 0);
    }
    auto it = tl.NoteIteratorOf(note);
    for (++it; it != tl.NotesEnd(); ++it) {
      SynTimelineNote& n = *it;
      if (n.unitData.ready && n.unitData.previousFrame && n.propagateFirst) {
        resonanceWork_->CopyTo(n.unitData.previousFrame.get(), kResonanceGroups, 0);
      }
      if (n.unitData.ready && n.unitData.nextFrame && n.propagateSecond) {
        resonanceWork_->CopyTo(n.unitData.nextFrame.get(), kResonanceGroups, 0);
      }
      // Propagation stops after a note that takes only the first frame and whose groupId is this
      // note's phoneme.
      if (n.propagateFirst && !n.propagateSecond && n.groupId == note->firstPhoneme) break;
    }
  }
}

void CSynFrameStep::BlendBoundaries(const SynFrameRecord& record) { WalkBoundaries(record, false); }

void CSynFrameStep::BlendPitchBoundaries(const SynFrameRecord& record) { WalkBoundaries(record, true); }

// Lets every prepared note whose boundary reaches this frame blend into frame_, walking forward
// from the next note and backward from the current one; only voices with a vowel group blend. In
// real time each walk stops at the first note on the far side of the frame that did not blend, and
// the backward walk also stops after four notes.
void CSynFrameStep::WalkBoundaries(const SynFrameRecord& record, bool pitchOnly) {
  if (!st_.hasVowelGroup || record.note == nullptr) return;
  CSynTimeline& tl = *st_.timeline;
  const CDBSinger* singer = SingerOf(*record.note);
  const bool realtime = tl.realtime();
  auto blend = [&](SynTimelineNote& n) {
    if (!n.unitData.ready) return false;
    if (pitchOnly) {
      return synstep::BlendPitchAtBoundary(n.unitData, *frame_, st_.frameIndex, n.startFrame, singer, realtime);
    }
    return synstep::BlendAtBoundary(n.unitData, *frame_, st_.frameIndex, n.startFrame, st_.nyquist, singer,
                                    &gainFactor_, realtime, blendWarp_.get());
  };
  auto it = tl.NoteIteratorOf(record.note);
  if (it == tl.NotesEnd()) return;
  const std::int32_t t = st_.frameIndex;
  // A note's boundary reaches at most 20 frames before its start and 16 frames, or twice
  // its head, after it: notes farther away are passed over without a call.
  auto inReach = [t](const SynTimelineNote& n) {
    // A note starting at frame 100 with a head of 5 is blended from frame 80 to frame 116.
    return t >= n.startFrame - 20 && t <= n.startFrame + BoundaryReachAfter(n);
  };
  for (auto f = it.Plus(1); f != tl.NotesEnd(); ++f) {
    if (!f->unitData.ready) continue;
    const bool did = inReach(*f) && blend(*f);
    if (realtime && !did && f->startFrame > t) break;
  }
  std::int32_t walked = 0;
  for (auto b = it; b != tl.NotesReverseEnd(); --b) {
    const bool did = inReach(*b) && blend(*b);
    if (realtime && ((!did && b->startFrame < t) || ++walked >= 4)) break;
  }
}

// Eases resonance gains across note starts, for at most the first 32 resonances. An articulation
// after a held note starts with the gain difference to the last held frame, capped at 6, which
// fades out over half the note's length (1 to 15 frames). A held note caps each gain at the saved
// transition's gain plus 6 and adds the difference to the preceding resonances, fading over 15
// frames.
void CSynFrameStep::SmoothResonances(const SynFrameRecord& record) {
  const SynTimelineNote* note = record.note;
  if (!HasUnit(note) || !frame_->HasGroup(21)) return;
  const std::int32_t count = std::min<std::int32_t>(frame_->resonanceCount, 32);
  const bool first = st_.frameIndex == note->startFrame;
  auto gain = [](const CSMSFrame& f, std::int32_t i) {
    return (i < f.resonanceCount && f.resonances[static_cast<std::size_t>(i)])
               ? static_cast<float>(f.resonances[static_cast<std::size_t>(i)]->gain)
               : 0.0f;
  };
  auto setGain = [](CSMSFrame& f, std::int32_t i, float g) {
    CResonance* r = f.resonances[static_cast<std::size_t>(i)].get();
    if (r) r->Set(r->frequency, g, r->bandwidth);
  };
  if (!IsStationary(*note)) {
    if (first) {
      smoothNote_ = note;
      smoothCounter_ = 0;
      smoothCount_ = 0;
      const SynTimelineNote* previous = st_.timeline->GetFrame(st_.frameIndex - 1).note;
      if (previous && IsStationary(*previous) && lastStationaryValid_) {
        smoothCount_ = std::min(count, lastStationary_->resonanceCount);
        for (std::int32_t i = 0; i < smoothCount_; ++i) {
          smoothDelta_[i] = std::min(6.0f, gain(*lastStationary_, i) - gain(*frame_, i));
        }
        smoothLength_ = std::clamp(static_cast<std::int32_t>(0.5f * static_cast<float>(note->Length())), 1, 15);
      }
    }
    if (smoothNote_ == note && smoothCount_ > 0) {
      const std::int32_t k = st_.frameIndex - note->startFrame + 1;
      if (k >= 1 && k <= smoothLength_) {
        // With a length of 4 the weights are 0.75, 0.5, 0.25 and 0.
        const float w = 1.0f - static_cast<float>(k) / static_cast<float>(smoothLength_);
        for (std::int32_t i = 0; i < std::min(smoothCount_, count); ++i) setGain(*frame_, i, gain(*frame_, i) + w * smoothDelta_[i]);
      }
    }
    return;
  }
  if (first || smoothNote_ != note) {
    smoothNote_ = note;
    smoothCounter_ = 1;
    const SynTimelineNote* previous = st_.timeline->GetFrame(note->startFrame - 1).note;
    const bool afterArticulation = previous && !IsStationary(*previous) && HasUnit(previous);
    const CSMSFrame& p = afterArticulation ? *resonanceWork_ : *lastStationary_;
    const bool havePrevious = afterArticulation ? resonanceWork_->HasGroup(21) : lastStationaryValid_;
    smoothCount_ = havePrevious ? std::min(count, p.resonanceCount) : 0;
    for (std::int32_t i = 0; i < smoothCount_; ++i) {
      const float c = gain(*frame_, i);
      const float r = gain(*savedTransition_, i);
      smoothDelta_[i] = std::min(6.0f, gain(p, i) - std::min(c, r + 6.0f));
    }
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const float c = gain(*frame_, i);
    const float r = i < savedTransition_->resonanceCount ? gain(*savedTransition_, i) : c;
    float g = std::min(c, r + 6.0f);
    // Counter 1 adds 14/15 of the difference; counter 15 and later add none.
    if (i < smoothCount_) g += std::max(0.0f, 1.0f - static_cast<float>(smoothCounter_) / 15.0f) * smoothDelta_[i];
    setGain(*frame_, i, g);
  }
  ++smoothCounter_;
  // Each held frame is kept as the last held frame for the next articulation or held note.
  frame_->CopyTo(lastStationary_.get(), kResonanceGroups, 0);
  lastStationaryValid_ = true;
}

// On held notes, adds to frame_ 1.2 times the change between the previous and current reference
// frames, each change limited to plus or minus 3 (plus or minus 0.002 for the slope). A reference
// gain that rises by 5 adds 3.6. Only the first third of the resonances, and as many envelope
// points, follow.
void CSynFrameStep::FollowUnitEpR(const SynFrameRecord& record) {
  const SynTimelineNote* note = record.note;
  if (!HasUnit(note) || !IsStationary(*note)) return;
  if (!frame_->HasGroup(21) || !frame_->HasGroup(22)) return;
  const bool first = st_.frameIndex == note->startFrame;
  if (!first && previousReferenceValid_ && previousReference_->resonanceCount > 0 && reference_->HasGroup(22)) {
    const CSMSFrame& a = *previousReference_;
    const CSMSFrame& b = *reference_;
    auto lim = [](double d, double l) { return std::clamp(d, -l, l); };
    frame_->excitationGain += static_cast<float>(1.2 * lim(b.excitationGain - a.excitationGain, 3.0));
    frame_->excitationSlopeDepth += static_cast<float>(1.2 * lim(b.excitationSlopeDepth - a.excitationSlopeDepth, 3.0));
    frame_->excitationSlope += static_cast<float>(1.2 * lim(b.excitationSlope - a.excitationSlope, 0.002));
    // The slope is kept at or below -3.338e-5.
    frame_->excitationSlope = std::min(frame_->excitationSlope, -3.338e-5f);
    auto follow = [&](CResonance* t, const CResonance* ra, const CResonance* rb) {
      if (t == nullptr || ra == nullptr || rb == nullptr) return;
      t->Set(t->frequency + 1.2 * lim(rb->frequency - ra->frequency, 3.0),
             t->gain + 1.2 * lim(rb->gain - ra->gain, 3.0),
             t->bandwidth + 1.2 * lim(rb->bandwidth - ra->bandwidth, 3.0));
    };
    if (frame_->excitationResonanceCount > 0 && a.excitationResonanceCount > 0 && b.excitationResonanceCount > 0) {
      follow(frame_->excitationResonances[0].get(), a.excitationResonances[0].get(), b.excitationResonances[0].get());
    }
    // Resonance counts of 12, 12 and 9 give 3 following resonances.
    const std::int32_t k = std::min({frame_->resonanceCount, a.resonanceCount, b.resonanceCount}) / 3;
    for (std::int32_t i = 0; i < k; ++i) {
      follow(frame_->resonances[static_cast<std::size_t>(i)].get(), a.resonances[static_cast<std::size_t>(i)].get(),
             b.resonances[static_cast<std::size_t>(i)].get());
    }
    if (frame_->HasGroup(23) && frame_->excitationEnvelope && a.HasGroup(23) && a.excitationEnvelope &&
        b.HasGroup(23) && b.excitationEnvelope) {
      // The first K points, as many as the resonances that follow.
      const std::int32_t n = std::min({k, frame_->excitationEnvelope->GetPointCount(),
                                       a.excitationEnvelope->GetPointCount(), b.excitationEnvelope->GetPointCount()});
      for (std::int32_t p = 0; p < n; ++p) {
        const float d = static_cast<float>(
            lim(b.excitationEnvelope->GetPointValue(p) - a.excitationEnvelope->GetPointValue(p), 3.0));
        frame_->excitationEnvelope->SetPointValue(p, frame_->excitationEnvelope->GetPointValue(p) + 1.2f * d);
      }
    }
  } else if (first) {
    const SynTimelineNote* previous = st_.timeline->GetFrame(st_.frameIndex - 1).note;
    if (previous && IsStationary(*previous)) frame_->excitationSlope = std::min(frame_->excitationSlope, -3.338e-5f);
  }
  // The reference is saved for the next frame and counts as valid only when it has resonances.
  reference_->CopyTo(previousReference_.get(), kResonanceGroups, 0);
  previousReferenceValid_ = reference_->HasGroup(21);
}

void CSynFrameStep::ApplyTimbre(const SynFrameRecord& record, const SynControlRecord& control, bool voiced) {
  const SynTimelineNote* note = record.note;
  if (note == nullptr || !voices_) return;
  const CSynTimbreModel* model = voices_->GetTimbreModel(note->voiceBank, note->voiceProgram);
  if (model == nullptr) return;
  CSynTimeline& tl = *st_.timeline;
  float dynamics = tl.GetCurveValue(CurveDynamics, st_.frameIndex);
  // In real time the level shifts the dynamics: curve 0.6 and level 0.8 give 0.9, which is then
  // clamped to 0 to 1.
  if (tl.realtime()) dynamics = dynamics - 0.5f + control[SynControlRecord::kLevel];
  dynamics = std::clamp(dynamics, 0.0f, 1.0f);
  model->ApplyPitchTimbre(*frame_, st_.frameIndex, record, control[SynControlRecord::kPitch], dynamics, voiced, true,
                          timbreState_);
}

// Keeps the glottal phase in cycles (0 to 1) across voiced frames. Each frame advances it by the
// frame period over the period of the mean of the previous and current fundamental: 220 Hz on both
// frames with a frame period of 256 / 44,100 s advances 1.277 cycles, keeping 0.277 plus the old
// phase. An unvoiced frame resets everything, and the first voiced frame starts at phase 0.
void CSynFrameStep::TrackGlottalPhase(bool voiced) {
  if (!voiced) {
    glottalPhase_ = 0.0;
    glottalCounter_ = 0;
    previousF0_ = 0.0f;
    return;
  }
  const float f = GetPitchHz(*frame_);
  if (glottalCounter_ == 0 || previousF0_ <= 0.0f) {
    glottalPhase_ = 0.0;
    glottalPeriod_ = f > 0.0f ? 1.0 / f : 0.0;
  } else {
    glottalPeriod_ = 2.0 / (static_cast<double>(f) + previousF0_);
    const double cycles = st_.framePeriod / glottalPeriod_ + glottalPhase_;
    glottalPhase_ = cycles - std::floor(cycles);
  }
  previousF0_ = f;
  ++glottalCounter_;
}

// ---------------------------------------------------------------------------------------
// Consonant fade

float CSynFrameStep::GetConsonantFade(const SynFrameRecord& record, std::int32_t frameIndex) {
  const SynTimelineNote* note = record.note;
  if (!HasUnit(note) || note->secondPhoneme == SynTimelineNote::kNoPhoneme) return 0.0f;
  const std::int32_t s = GetSegmentIndex(record);
  if (s < 0 || SingerOf(*note) == nullptr) return 0.0f;
  const bool even = s % 2 == 0;
  const std::int32_t phoneme = even ? note->firstPhoneme : note->secondPhoneme;
  const std::int32_t boundary = note->startFrame + note->leftSegmentFrames;
  const float n = static_cast<float>(even ? boundary - frameIndex : frameIndex - boundary);
  for (const char* c : {"VoicedFricatives", "UnvoicedFricatives", "Whisper", "UnvoicedAffricates"}) {
    if (InClass(*note, phoneme, c)) return std::clamp(n / 3.0f, 0.0f, 1.0f);
  }
  for (const char* c : {"VoicedAffricates", "VoicedPlosives", "UnvoicedPlosives"}) {
    if (InClass(*note, phoneme, c)) return std::clamp(n / 4.0f, 0.0f, 1.0f) * 0.5f;
  }
  return 0.0f;
}
