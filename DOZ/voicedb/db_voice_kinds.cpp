/*
 * Serializes the extra fields that voice kind, unit and part chunks keep beyond the shared unit
 * and part bodies, and answers the note-to-note unit's pitch queries. Unit bodies first write or
 * read the base CDBDataPhU body and stop at its first non-ok status. Part bodies go through
 * WritePartBody or ReadPartBody and then add their own fields. Each WriteBody puts its fields in
 * exactly the order its ReadBody takes them back, so a change on one side must be made on the
 * other. Stationary, articulation and voice-quality units sort their parts by pitch.
 */
#include "voicedb/db_voice_kinds.h"

#include <algorithm>
#include <cfloat>

CDBVStationary::~CDBVStationary() = default;
CDBVStationaryPhU::~CDBVStationaryPhU() = default;
CDBVStationaryPhUPart::~CDBVStationaryPhUPart() = default;
CDBVArticulation::~CDBVArticulation() = default;
CDBVArticulationTargetPhU::~CDBVArticulationTargetPhU() = default;
CDBVArticulationTargetPhUPart::~CDBVArticulationTargetPhUPart() = default;
CDBVNoteAttack::~CDBVNoteAttack() = default;
CDBVNoteAttackPhU::~CDBVNoteAttackPhU() = default;
CDBVNoteAttackPhUPart::~CDBVNoteAttackPhUPart() = default;
CDBVNoteToNote::~CDBVNoteToNote() = default;
CDBVNoteToNotePhU::~CDBVNoteToNotePhU() = default;
CDBVNoteToNotePhUPart::~CDBVNoteToNotePhUPart() = default;
CDBVNoteRelease::~CDBVNoteRelease() = default;
CDBVNoteReleasePhU::~CDBVNoteReleasePhU() = default;
CDBVNoteReleasePhUPart::~CDBVNoteReleasePhUPart() = default;
CDBVVQM::~CDBVVQM() = default;
CDBVVQMPhU::~CDBVVQMPhU() = default;
CDBVVQMPhUPart::~CDBVVQMPhUPart() = default;

// --- stationary ---

std::uint32_t CDBVStationaryPhU::WriteBody(CChunkStream& stream) {
  std::uint32_t status = CDBDataPhU::WriteBody(stream);
  if (status != kChunkOk) return status;
  // Attribute B is written before attribute A, and ReadBody reads them in the same order; swapping
  // only one side would exchange the two values on load.
  stream.Write32(attributeB);
  stream.Write32(attributeA);
  return StreamStatus(stream);
}

std::uint32_t CDBVStationaryPhU::ReadBody(CChunkStream& stream) {
  std::uint32_t status = CDBDataPhU::ReadBody(stream);
  if (status != kChunkOk) return status;
  stream.Read32(attributeB);
  stream.Read32(attributeA);
  return StreamStatus(stream);
}

std::int32_t CDBVStationaryPhU::AddChild(CChunk* child) { return AddNumberedChild(child); }

void CDBVStationaryPhU::SortParts() { SortPartsByPitch(); }

std::uint32_t CDBVStationaryPhUPart::WriteBody(CChunkStream& stream) {
  // Nothing is written without a file. ReadBody has no such check of its own and takes its early
  // exit from ReadPartBody's status.
  if (!stream.HasFile()) return kChunkNoFile;
  WritePartBody(stream);
  stream.Write32(extraValue);
  // Outside index mode the frame index is cleared once the body has been written.
  if (!stream.IsIndexMode()) ClearFrameIndex();
  return StreamStatus(stream);
}

std::uint32_t CDBVStationaryPhUPart::ReadBody(CChunkStream& stream) {
  std::uint32_t status = ReadPartBody(stream);
  if (status != kChunkOk) return status;
  // extraValue follows the shared part body, as WriteBody places it.
  stream.Read32(extraValue);
  return StreamStatus(stream);
}

// --- articulation ---

std::uint32_t CDBVArticulation::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  // The kind's body is only its phoneme index, one 32-bit value.
  stream.Write32(phonemeIndex);
  return StreamStatus(stream);
}

std::uint32_t CDBVArticulation::ReadBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  stream.Read32(phonemeIndex);
  return StreamStatus(stream);
}

std::uint32_t CDBVArticulationTargetPhU::WriteBody(CChunkStream& stream) {
  std::uint32_t status = CDBDataPhU::WriteBody(stream);
  if (status != kChunkOk) return status;
  // The order reserved, redirect flag, redirect phoneme index, redirect unit id is the stored
  // layout and must match ReadBody.
  stream.Write32(reserved);
  stream.Write32(redirectFlag);
  stream.Write32(redirectPhonemeIndex);
  stream.Write32(redirectUnitId);
  return StreamStatus(stream);
}

std::uint32_t CDBVArticulationTargetPhU::ReadBody(CChunkStream& stream) {
  std::uint32_t status = CDBDataPhU::ReadBody(stream);
  if (status != kChunkOk) return status;
  stream.Read32(reserved);
  stream.Read32(redirectFlag);
  stream.Read32(redirectPhonemeIndex);
  stream.Read32(redirectUnitId);
  return StreamStatus(stream);
}

void CDBVArticulationTargetPhU::SortParts() { SortPartsByPitch(); }

// --- note-to-note ---

std::uint32_t CDBVNoteToNotePhU::GetPitchRange(float* low, float* high) const {
  // The range starts inverted, so a unit without parts reports low FLT_MAX and high -FLT_MAX with
  // status 0.
  float lo = FLT_MAX, hi = -FLT_MAX;
  std::uint32_t status = 0;
  for (std::int32_t i = 0; i < count_; ++i) {
    auto* part = dynamic_cast<CDBVNoteToNotePhUPart*>(children_[i]);
    // A child of another type sets status 1 but the scan goes on. Example: parts (6000, 6200) and
    // (6400, 6100) as (pitchKey, secondPitch) give low 6000 and high 6400.
    if (part == nullptr) {
      status = 1;
      continue;
    }
    lo = std::min({lo, part->pitchKey, part->secondPitch});
    hi = std::max({hi, part->pitchKey, part->secondPitch});
  }
  if (low != nullptr) *low = lo;
  if (high != nullptr) *high = hi;
  return status;
}

std::uint32_t CDBVNoteToNotePhU::GetPartSecondPitch(std::int32_t i, float* out) const {
  // Status 1 for an index outside [0, count), a null output or a child that is not a note-to-note
  // part; *out is left untouched then.
  if (i < 0 || i >= count_ || out == nullptr) return 1;
  auto* part = dynamic_cast<CDBVNoteToNotePhUPart*>(children_[i]);
  if (part == nullptr) return 1;
  *out = part->secondPitch;
  return 0;
}

std::uint32_t CDBVNoteToNotePhUPart::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  // The status of WritePartBody is not looked at; the stream status returned at the end is the
  // only report for these writes.
  WritePartBody(stream);
  stream.Write32(valueA);
  stream.Write32(secondPitch);
  stream.Write32(valueB);
  if (!stream.IsIndexMode()) ClearFrameIndex();
  return StreamStatus(stream);
}

std::uint32_t CDBVNoteToNotePhUPart::ReadBody(CChunkStream& stream) {
  std::uint32_t status = ReadPartBody(stream);
  if (status != kChunkOk) return status;
  stream.Read32(valueA);
  stream.Read32(secondPitch);
  stream.Read32(valueB);
  return StreamStatus(stream);
}

// --- voice quality ---

std::int32_t CDBVVQMPhU::AddChild(CChunk* child) { return AddNumberedChild(child); }

void CDBVVQMPhU::SortParts() { SortPartsByPitch(); }
