/*
 * Reads and writes vibrato sections and parts, whose optional fields exist in the stream only when
 * their flag bit is set, and answers queries over a unit's parts and their sections. A part's body
 * is the common part body, its flags and V values, then its embedded section array as one whole
 * chunk; after reading, that array is parented to the part. AddSection keeps sections ordered by
 * kind, and SelectVibratoSection picks, over all parts, the section of a kind whose value lies
 * nearest a wanted value.
 */
#include "voicedb/db_vibrato.h"

#include <algorithm>
#include <cmath>

#include "sms/envelope.h"

namespace {

// Bit n of the flags as a bool: bits 0..13 select section fields, bits 0..3 a part's V values.
bool Bit(std::uint32_t flags, int bit) { return (flags >> bit) & 1u; }

}  // namespace

// --- section ---

CDBVVibratoSection::CDBVVibratoSection() : CChunk(MakeChunkId("VIs ")), envelope(std::make_unique<CEnvelope>()) {}

CDBVVibratoSection::~CDBVVibratoSection() = default;

std::uint32_t CDBVVibratoSection::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  stream.Write32(flags);
  // Field order must match ReadBody exactly, since only the flags tell the reader which fields
  // follow; a field whose bit is clear is neither written nor read, so on read it keeps its
  // in-memory value.
  if (Bit(flags, 0)) stream.Write32(regionIndex);
  if (Bit(flags, 1)) stream.WriteBytes(&kind, 1);
  if (Bit(flags, 2)) stream.Write64(startTime);
  if (Bit(flags, 3)) stream.Write64(secondTime);
  if (Bit(flags, 4)) stream.Write32(value);
  for (int i = 0; i < 8; ++i) {
    // S1..S8 use bits 5..12: flags 0x21 (bits 0 and 5) write the flags, then the region index,
    // then s[0] only.
    if (Bit(flags, 5 + i)) stream.Write32(s[i]);
  }
  if (Bit(flags, 13)) {
    // The envelope is nested as its own chunk, and a failure status from it is returned unchanged.
    std::uint32_t status = envelope->Write(stream);
    if (status != kChunkOk) return status;
  }
  return StreamStatus(stream);
}

std::uint32_t CDBVVibratoSection::ReadBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  stream.Read32(flags);
  if (Bit(flags, 0)) stream.Read32(regionIndex);
  if (Bit(flags, 1)) stream.ReadBytes(&kind, 1);
  if (Bit(flags, 2)) stream.Read64(startTime);
  if (Bit(flags, 3)) stream.Read64(secondTime);
  if (Bit(flags, 4)) stream.Read32(value);
  for (int i = 0; i < 8; ++i) {
    if (Bit(flags, 5 + i)) stream.Read32(s[i]);
  }
  // The fixed fields are checked before the envelope is read, so a short stream stops here with
  // kChunkBadData.
  if (stream.Failed()) return kChunkBadData;
  if (Bit(flags, 13)) {
    std::uint32_t status = envelope->Read(stream);
    if (status != kChunkOk) return status;
  }
  return StreamStatus(stream);
}

// --- unit ---

CDBVVibrato::~CDBVVibrato() = default;
CDBVVibratoPhU::~CDBVVibratoPhU() = default;

CDBVVibratoPhUPart* CDBVVibratoPhU::GetVibratoPart(std::int32_t i) const {
  if (i < 0 || i >= count_) return nullptr;
  return dynamic_cast<CDBVVibratoPhUPart*>(children_[i]);
}

std::uint32_t CDBVVibratoPhU::GetSectionValue(std::int32_t i, std::int32_t j, float* out) const {
  CDBVVibratoPhUPart* part = GetVibratoPart(i);
  if (part == nullptr) return 1;
  CDBVVibratoSection* section = part->GetSection(j);
  if (section == nullptr || out == nullptr) return 1;
  *out = section->value;
  return 0;
}

std::int32_t CDBVVibratoPhU::CountSectionsOfKind(std::uint8_t k) const {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < count_; ++i) {
    CDBVVibratoPhUPart* part = GetVibratoPart(i);
    // A child that is not a vibrato part ends the count at once and returns 1, dropping whatever
    // was counted so far.
    if (part == nullptr) return 1;
    for (std::int32_t j = 0; j < part->GetSectionCount(); ++j) {
      CDBVVibratoSection* section = part->GetSection(j);
      if (section != nullptr && section->kind == k) ++n;
    }
  }
  return n;
}

// Fills the arrays in part order, then section order within a part; either array may be null, in
// which case only the count is produced.
std::int32_t CDBVVibratoPhU::ListSectionsOfKind(std::uint8_t k, std::int32_t* parts, std::int32_t* sections) const {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < count_; ++i) {
    CDBVVibratoPhUPart* part = GetVibratoPart(i);
    if (part == nullptr) return 1;
    for (std::int32_t j = 0; j < part->GetSectionCount(); ++j) {
      CDBVVibratoSection* section = part->GetSection(j);
      if (section == nullptr || section->kind != k) continue;
      if (parts != nullptr) parts[n] = i;
      if (sections != nullptr) sections[n] = j;
      ++n;
    }
  }
  return n;
}

// --- part ---

CDBVVibratoPhUPart::CDBVVibratoPhUPart()
    : CDBDataPhUPart(MakeChunkId("VIBp")), sections_(MakeChunkId("ARR "), 1, 0, 4) {}

CDBVVibratoPhUPart::~CDBVVibratoPhUPart() = default;

std::uint32_t CDBVVibratoPhUPart::WriteBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  WritePartBody(stream);
  stream.Write32(vibratoFlags);
  for (int i = 0; i < 4; ++i) {
    if (Bit(vibratoFlags, i)) stream.Write32(v[i]);
  }
  std::uint32_t status = sections_.Write(stream);
  // Outside index mode the frame index is cleared after the section array is written, whatever
  // status that write had.
  if (!stream.IsIndexMode()) ClearFrameIndex();
  if (status != kChunkOk) return status;
  return StreamStatus(stream);
}

std::uint32_t CDBVVibratoPhUPart::ReadBody(CChunkStream& stream) {
  std::uint32_t status = ReadPartBody(stream);
  if (status != kChunkOk) return status;
  stream.Read32(vibratoFlags);
  for (int i = 0; i < 4; ++i) {
    if (Bit(vibratoFlags, i)) stream.Read32(v[i]);
  }
  // Stops before the section array when the flags or V values could not be read.
  if (stream.Failed()) return kChunkBadData;
  status = sections_.Read(stream);
  if (status != kChunkOk) return status;
  // The sections are re-parented to this part only after a successful read.
  sections_.SetParentChunk(this);
  return StreamStatus(stream);
}

CDBVVibratoSection* CDBVVibratoPhUPart::GetSection(std::int32_t j) const {
  // The cast gives null for a child of the array that is not a section.
  return dynamic_cast<CDBVVibratoSection*>(sections_.GetChild(j));
}

std::uint32_t CDBVVibratoPhUPart::AddSection(CDBVVibratoSection* section) {
  if (section == nullptr) return 1;
  // On a failed add the section is deleted here, so ownership passes to this call in every case
  // and the caller must not use the pointer afterwards.
  if (sections_.AddChild(section) < 0) {
    delete section;
    return 1;
  }
  // Sort by kind as signed bytes (stable; equal kinds keep their order).
  const std::int32_t n = sections_.GetChildCount();
  // The children are sorted in a copy and written back through the array's pointer, because the
  // array hands them out only as const.
  std::vector<CChunk*> order(sections_.GetChildren(), sections_.GetChildren() + n);
  auto kindOf = [](CChunk* c) {
    auto* sec = dynamic_cast<CDBVVibratoSection*>(c);
    // Kind compares as a signed byte, so kind 200 (read as -56) sorts before attack (0); a
    // non-section gets 127 and follows every kind up to 127.
    return sec ? static_cast<std::int8_t>(sec->kind) : std::int8_t{127};
  };
  std::stable_sort(order.begin(), order.end(), [&](CChunk* a, CChunk* b) { return kindOf(a) < kindOf(b); });
  CChunk* const* children = sections_.GetChildren();
  for (std::int32_t i = 0; i < n; ++i) const_cast<CChunk**>(children)[i] = order[static_cast<std::size_t>(i)];
  return 0;
}

float CDBVVibratoPhUPart::GetMeanSectionValue() const {
  const std::int32_t n = GetSectionCount();
  // No sections gives 1.0 instead of a division by zero; children that fail the cast are left out
  // of both sum and count, so values 2 and 4 give 3.
  if (n == 0) return 1.0f;
  float sum = 0.0f;
  std::int32_t counted = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    if (CDBVVibratoSection* section = GetSection(j)) {
      sum += section->value;
      ++counted;
    }
  }
  return counted == 0 ? 1.0f : sum / static_cast<float>(counted);
}

std::int32_t CDBVVibratoPhUPart::GetFirstSectionRegion() const {
  CDBVVibratoSection* first = GetSection(0);
  // Region of the section at index 0, which after AddSection's sort is one of the lowest signed
  // kind.
  return first == nullptr ? 1 : first->regionIndex;
}

std::uint32_t CDBVVibratoPhUPart::DescribeSectionKinds(std::string& text) const {
  if (GetSectionCount() == 0) return 1;
  static const char* const kNames[] = {"attack ", "body ", "release "};
  for (std::int32_t j = 0; j < GetSectionCount(); ++j) {
    CDBVVibratoSection* section = GetSection(j);
    // Kinds above 2, such as the default 4, add no text; the result is still 0.
    if (section != nullptr && section->kind <= 2) text += kNames[section->kind];
  }
  return 0;
}

std::int32_t CDBVVibratoPhUPart::FindSectionByRegion(std::int32_t r) const {
  for (std::int32_t j = 0; j < GetSectionCount(); ++j) {
    CDBVVibratoSection* section = GetSection(j);
    // The first section with that region wins when several share it.
    if (section != nullptr && section->regionIndex == r) return j;
  }
  return -1;
}

std::uint32_t CDBVVibratoPhUPart::MatchSectionsToRegions(const CSMSGenericTrack* track) {
  if (track == nullptr) return 1;
  for (std::int32_t j = 0; j < GetSectionCount(); ++j) {
    // Each section matches itself against the track; their own statuses are ignored, so the result
    // is 0 for any non-null track.
    if (CDBVVibratoSection* section = GetSection(j)) section->MatchToRegions(track);
  }
  return 0;
}

std::uint32_t SelectVibratoSection(const CDBVVibratoPhU* unit, std::uint8_t k, float v, CDBVVibratoPhUPart** part,
                                   std::int32_t* sectionIndex) {
  if (part != nullptr) *part = nullptr;
  if (unit == nullptr) return 1;
  // Only sections closer than 3e7 can win; the strict < keeps the first of equally near sections,
  // so v = 5 with values 4 then 6 picks the section with 4.
  float best = 3e7f;
  CDBVVibratoPhUPart* bestPart = nullptr;
  std::int32_t bestSection = -1;
  for (std::int32_t i = 0; i < unit->GetPartCount(); ++i) {
    CDBVVibratoPhUPart* candidate = unit->GetVibratoPart(i);
    // A missing part fails with 1 even when a match was already found in an earlier part.
    if (candidate == nullptr) {
      if (part != nullptr) *part = nullptr;
      return 1;
    }
    for (std::int32_t j = 0; j < candidate->GetSectionCount(); ++j) {
      CDBVVibratoSection* section = candidate->GetSection(j);
      if (section == nullptr || section->kind != k) continue;
      float distance = std::fabs(v - section->value);
      if (distance < best) {
        best = distance;
        bestPart = candidate;
        bestSection = j;
      }
    }
  }
  // With no match, part stays null from the start and sectionIndex is left untouched.
  if (bestPart == nullptr) return 1;
  if (part != nullptr) *part = bestPart;
  if (sectionIndex != nullptr) *sectionIndex = bestSection;
  return 0;
}
