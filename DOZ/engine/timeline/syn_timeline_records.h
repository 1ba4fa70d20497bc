// The per-frame records of the control timeline, shared by the engine's frame stages and the
// score sequencer: the frame record (which timeline note covers a frame), the control record
// (ten values per frame) and the timeline note (one placed database unit over a run of
// frames), with the note's prepared unit data.
//
// The timeline owns every record; callers get references or iterators that stay valid until
// the ring is resized (static setting or mode switch). Everything here is used on the thread
// that drives the engine instance and takes no lock.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <memory>

#include "timeline/syn_unit_record.h"

class CSMSFrame;
class CEnvelope;
struct SynTimelineNote;

// "No value" for pitches and positions: the most negative float.
inline constexpr float kSynNoValue = -FLT_MAX;

// An object owned through a deleter chosen by whoever created it, so that holders of
// objects of types declared elsewhere need not see those types' definitions. Give it an
// object only by assigning SynMakeOwned(new T...) (never reset(pointer), which would keep
// an empty owner's missing deleter).
template <class T>
using SynOwned = std::unique_ptr<T, void (*)(T*)>;

template <class T>
void SynDeleteOwned(T* object) {
  delete object;
}

// Makes an owner that deletes `object` with plain delete; call it where T is complete.
template <class T>
SynOwned<T> SynMakeOwned(T* object) {
  return SynOwned<T>(object, &SynDeleteOwned<T>);
}

// An empty owner; it needs no deleter until an object is given to it.
template <class T>
SynOwned<T> SynNoObject() {
  return SynOwned<T>(nullptr, nullptr);
}

// One frame of the timeline.
struct SynFrameRecord {
  // The timeline note covering the frame; null = silence.
  SynTimelineNote* note = nullptr;
  // Fractional index of the unit's analysis frame used at this frame (the stages clamp it
  // to the unit's frame count); kSynNoValue = no frame. Also called the frame's position.
  float unitPosition = kSynNoValue;
  // Set on frames whose residual spectrum the voiced and unvoiced stages scale by the
  // engine's residual factor. The frame stages also call it the new-unit flag.
  std::uint8_t residualGain = 0;
  // Set on runs of frames whose pitch mark the target-frame stage drops. The frame stages
  // also call it the unvoiced flag.
  std::uint8_t pitchDrop = 0;
};

// Ten values per frame.
struct SynControlRecord {
  enum Index : int {
    kPitch = 0,          // pitch of the sung contour, cents re 440 Hz; kSynNoValue = none
    kLevel = 1,          // level of the contour, around 0.5
    kUnitWeight = 2,     // unit cross-fade weight 0..1 (amount of the pulse spectrum)
    kDumpPitch = 3,      // copy of kPitch for the synthesis dump (the frame step: output pitch)
    kScorePitch = 4,     // flat score pitch of the note, cents
    kPlayedPitch = 5,    // copy of kPitch taken when the frame is played
    kBentPitch = 6,      // kPlayedPitch plus the pitch bend
    kVibratoPitch = 7,   // kBentPitch plus the vibrato offset
    kCarried = 8,        // carried with kDynamics (the frame step: the synthesised pitch)
    kDynamics = 9,       // dynamics 0..1 after the level adjustment
    kCount = 10
  };
  std::array<float, kCount> value{kSynNoValue, 0.0f,        0.0f,        kSynNoValue, kSynNoValue,
                                  kSynNoValue, kSynNoValue, kSynNoValue, kSynNoValue, 0.0f};

  float& operator[](int i) { return value[static_cast<std::size_t>(i)]; }
  float operator[](int i) const { return value[static_cast<std::size_t>(i)]; }
  // Values after a reset: kPitch and 4..8 no value, 1, 2 and 9 zero; kDumpPitch untouched.
  void ResetValues();
  // Takes every value of `from` except kDumpPitch, which keeps its own value.
  void CopyAllButDumpPitch(const SynControlRecord& from);
};

// The prepared unit data of a timeline note: the transition into the note (the boundary
// frames on either side, the spectral envelopes at the boundary) that the new-note stage
// fills when the note begins and the boundary stage reads. Its frames and envelopes are
// created on demand by those stages and owned here.
struct SynNoteUnitData {
  static constexpr int kWorkRecords = 50;
  static constexpr int kWorkValuesPerRecord = 10;

  SynNoteUnitData();
  SynNoteUnitData(const SynNoteUnitData&) = delete;
  SynNoteUnitData& operator=(const SynNoteUnitData&) = delete;

  // Clears the ready and passed marks; with `freeObjects` also deletes the owned frames
  // and envelopes (the work block lives as long as the record).
  void Release(bool freeObjects);
  // The work block; a record without one makes its own (zeroed). Throws std::bad_alloc.
  float* EnsureWorkBlock();

  float rate = 44100.0f;
  float halfRate = 22050.0f;
  SynOwned<CSMSFrame> previousFrame;  // A: last unit frame of the previous note
  SynOwned<CSMSFrame> nextFrame;      // B: first unit frame of this note
  std::array<SynOwned<CEnvelope>, 2> envelopesBeforeStart;
  float weightBeforeStart = 0.0f;
  std::array<SynOwned<CEnvelope>, 2> envelopesAtStart;
  float weightAtStart = 0.0f;
  // The ready mark (1 after set-up, 0 after release). The frame stages call it the note's
  // prepared flag.
  std::uint32_t ready = 0;
  // Set once the frame step has passed the note's boundary for good and taken its boundary
  // frames and envelopes back for later notes (cleared with the ready mark).
  std::uint8_t passed = 0;
  std::uint32_t previousPhoneme = 0;
  std::uint32_t nextPhoneme = 0;
  std::uint8_t previousSingle = 0;
  std::uint8_t nextSingle = 0;
  std::uint32_t reserved = 0;
  // The 2,000-byte work block (50 records of ten values). A record of a timeline's note
  // ring is given one of the ring's zero-filled blocks when the ring is sized, so that
  // preparing a note inside a frame step allocates nothing for it; a record on its own has
  // none until EnsureWorkBlock makes one (ownWork). The block lives as long as the record.
  float* work = nullptr;
  std::unique_ptr<float[]> ownWork;
  // Levels of the two boundary frames (the frame stages: the boundary band powers).
  float previousLevel = 0.0f;
  float nextLevel = 0.0f;
  std::uint32_t previousLength = 0;
  std::uint32_t nextLength = 0;
  std::uint32_t previousTail = 0;
  std::uint32_t nextHead = 0;
};

// One placed database unit covering frames [startFrame, endFrame).
struct SynTimelineNote {
  // Phoneme index values with a meaning of their own.
  static constexpr std::int32_t kNoPhoneme = -1;     // second index: stationary unit
  static constexpr std::int32_t kUnsetPhoneme = -2;  // set when the note is appended

  // Room for this many unit names is made with the record, so that placing a unit of a
  // few phonemes inside a frame step allocates nothing.
  static constexpr std::uint32_t kReservedNames = 4;

  SynTimelineNote() { unitRecord.names.Reserve(kReservedNames); }
  SynTimelineNote(const SynTimelineNote&) = delete;
  SynTimelineNote& operator=(const SynTimelineNote&) = delete;

  // Makes a reused record equal to a newly built one, except that objects owned by the
  // unit data are kept for reuse (their ready mark cleared) and the phoneme indices are
  // set to kUnsetPhoneme. Allocates nothing.
  void ResetForReuse();
  // Makes the record equal to a newly built one, freeing what its unit data owns.
  void ResetToConstructed();
  // Clears the unit data's ready mark; with `freeObjects` deletes its owned objects.
  void ReleaseUnitData(bool freeObjects) { unitData.Release(freeObjects); }

  std::int32_t Length() const { return endFrame - startFrame; }
  // The unit frame offset when it is set, else -1.
  std::int32_t GetUnitFrameOffset() const { return hasUnitFrameOffset ? unitFrameOffset : -1; }
  // The phoneme of a stationary unit (second index -1), else -1.
  std::int32_t GetSinglePhoneme() const { return secondPhoneme == kNoPhoneme ? firstPhoneme : -1; }
  // A note without a unit: silence notes written to fill gaps carry -1 and -1, a note
  // not yet assigned carries -2 and -2; both read as silence.
  bool HasNoUnit() const { return IsNoUnitIndex(firstPhoneme) && IsNoUnitIndex(secondPhoneme); }

  std::int32_t startFrame = 0;
  std::int32_t endFrame = 0;  // one past the last frame covered
  // Frames of the unit's left half: it ends at startFrame + leftSegmentFrames. The frame
  // stages call it the phoneme-boundary offset.
  std::int32_t leftSegmentFrames = 0;
  std::uint8_t leftCut = 0;   // the left half has no frames
  std::uint8_t rightCut = 0;  // the right half has no frames
  // Index of the unit's (first) phoneme in the singer's phonetic dictionary.
  std::int32_t firstPhoneme = 0;
  // Second phoneme of a transition unit; kNoPhoneme = stationary unit.
  std::int32_t secondPhoneme = 0;
  SynUnitRecord unitRecord = SynUnitRecord::Default();
  // The unit's database part (the frame stages: the reference part, whose recorded pitch
  // is the reference pitch of a stationary unit).
  const CDBDataPhUPart* unitSource = nullptr;
  std::uint8_t hasUnitFrameOffset = 0;
  std::int32_t unitFrameOffset = 0;  // first analysis frame of the unit used by this note
  // Asks the new-note stage to prepare the unit data while it is not marked ready (the
  // frame stages: the needs-preparation flag).
  std::uint8_t prepare = 1;
  SynNoteUnitData unitData;
  // When set, the second phoneme owns the even segments of the unit part.
  std::uint8_t phonemeOrderSwapped = 0;
  // Propagation of boundary frames to following notes (frame stages).
  std::uint8_t propagateFirst = 0;
  std::uint8_t propagateSecond = 0;
  std::int32_t groupId = 0;
  // For a stationary unit, the frame count of the whole sustained phoneme; the stages use
  // it in place of the note's own length (the frame stages: the unit length).
  std::int32_t stationaryLength = 0;
  std::int32_t voiceBank = 0;     // negative = the export step reports silence
  std::int32_t voiceProgram = 0;  // negative = silence
  std::int32_t leftFadeKind = 0;  // 1 = the left half is heard at full weight
  std::int32_t rightFadeKind = 0;
  std::uint8_t reversed = 0;  // the recording is played backwards (reverse-play flag)
  std::int32_t firstSegment = -1;
  std::int32_t secondSegment = -1;
  std::uint8_t joinedAtStart = 0;
  std::uint8_t joinedAtEnd = 0;

 private:
  static bool IsNoUnitIndex(std::int32_t i) { return i == kNoPhoneme || i == kUnsetPhoneme; }
};
