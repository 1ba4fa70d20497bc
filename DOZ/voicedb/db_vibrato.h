// Vibrato units: the kind "VIB " (voice / vibrato / phoneme), its units "VIBu" and parts
// "VIBp", and the sections "VIs " of a part (attack, body, release) that say which region
// of the part's spectral track holds that phase of the vibrato.
//
// Stored bodies:
//   "VIBp": the part body; u32 flags; V1..V4 (4 bytes each) under flag bits 0..3; then the
//           embedded section array as one complete "ARR " chunk in the stream's layout.
//   "VIs ": u32 flags; then, each only when its bit is set: bit 0 i32 region index, bit 1
//           u8 kind, bit 2 f64 start time, bit 3 f64 second time, bit 4 f32 value,
//           bits 5..12 S1..S8 (4 bytes each), bit 13 the envelope as a whole "ENV " chunk.
// A section written with flags F reads back with the same fields present.
//
// Ownership: a part owns its section array, a section its envelope.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "voicedb/db_unit.h"

class CEnvelope;
class CSMSGenericTrack;

class CDBVVibratoSection : public CChunk {
 public:
  static constexpr std::uint8_t kAttack = 0;
  static constexpr std::uint8_t kBody = 1;
  static constexpr std::uint8_t kRelease = 2;
  static constexpr std::uint32_t kAllFields = 0x3FFF;

  CDBVVibratoSection();
  ~CDBVVibratoSection() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;

  std::uint8_t GetKind() const { return kind; }
  float GetValue() const { return value; }
  std::int32_t GetRegionIndex() const { return regionIndex; }
  // The first region of the track whose start time lies within 1e-8 s of the section's
  // start time gives its region index; 1 for a null track.
  std::uint32_t MatchToRegions(const CSMSGenericTrack* track);

  std::uint8_t kind = 4;
  float value = 0.0f;
  std::int32_t regionIndex = -1;
  double startTime = 0.0;
  std::uint32_t flags = kAllFields;
  double secondTime = 0.0;
  std::uint32_t s[8] = {};
  std::unique_ptr<CEnvelope> envelope;
};

class CDBVVibrato : public CDBData {
 public:
  CDBVVibrato() : CDBData(MakeChunkId("VIB ")) {}
  ~CDBVVibrato() override;
};

class CDBVVibratoPhUPart;

class CDBVVibratoPhU : public CDBDataPhU {
 public:
  CDBVVibratoPhU() : CDBDataPhU(MakeChunkId("VIBu")) {}
  ~CDBVVibratoPhU() override;

  CDBVVibratoPhUPart* GetVibratoPart(std::int32_t i) const;
  // Value of section j of part i: 0, or 1 when either is missing.
  std::uint32_t GetSectionValue(std::int32_t i, std::int32_t j, float* out) const;
  // Number of sections of kind k over all parts (1 when a part is missing).
  std::int32_t CountSectionsOfKind(std::uint8_t k) const;
  // Writes the part and section index of every section of kind k (room for
  // CountSectionsOfKind entries) and returns their number (1 when a part is missing).
  std::int32_t ListSectionsOfKind(std::uint8_t k, std::int32_t* parts, std::int32_t* sections) const;
};

class CDBVVibratoPhUPart : public CDBDataPhUPart {
 public:
  CDBVVibratoPhUPart();
  ~CDBVVibratoPhUPart() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;
  std::uint32_t ReadBody(CChunkStream& stream) override;

  // Appends the section (taking ownership) and sorts the sections by kind; 1 for none.
  std::uint32_t AddSection(CDBVVibratoSection* section);
  std::int32_t GetSectionCount() const { return sections_.GetChildCount(); }
  CDBVVibratoSection* GetSection(std::int32_t j) const;
  float GetMeanSectionValue() const;          // 1.0 without sections
  std::int32_t GetFirstSectionRegion() const; // 1 without sections
  // Appends "attack ", "body " or "release " per section; 1 without sections, else 0.
  std::uint32_t DescribeSectionKinds(std::string& text) const;
  std::int32_t FindSectionByRegion(std::int32_t r) const;  // -1 when none
  std::uint32_t MatchSectionsToRegions(const CSMSGenericTrack* track);

  std::uint32_t vibratoFlags = 15;
  std::uint32_t v[4] = {};

 private:
  CChunkArray sections_;
};

// Over the unit's parts and their sections in order, the section of kind k whose value is
// strictly nearest v (from 3e7) gives the part and the section index: 0, or 1 when none
// matches or a part is missing (part null).
std::uint32_t SelectVibratoSection(const CDBVVibratoPhU* unit, std::uint8_t k, float v, CDBVVibratoPhUPart** part,
                                   std::int32_t* sectionIndex);
