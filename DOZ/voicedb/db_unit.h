// The kind and unit levels of a voice's recorded material:
//   CDBData (kind level, one per phoneme; owns its units, storage kind 1) and
//   CDBDataPhU (unit level, one per phonetic unit; owns its parts, storage kind 0).
// A unit's stored body starts with its u32 unit id (-1 at construction): the dictionary
// index of the phoneme it is named after.
//
// Ownership: each level owns its children. Thread safety: none.
#pragma once

#include <cstdint>

#include "voicedb/chunk_array.h"
#include "voicedb/db_part.h"

class CDBDataPhU;

class CDBData : public CChunkArray {
 public:
  explicit CDBData(std::uint32_t id);
  ~CDBData() override;
  // The first unit child ("ARTu", "STAu", "VIBu", "NTNu", "NATu", "NRLu"; not "VQMu")
  // whose unit id equals `unitId`, or null.
  CDBDataPhU* FindPhoneticUnit(std::uint32_t unitId) const;
};

class CDBDataPhU : public CChunkArray {
 public:
  explicit CDBDataPhU(std::uint32_t id);
  ~CDBDataPhU() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;  // u32 unit id
  std::uint32_t ReadBody(CChunkStream& stream) override;
  // Slot 17: nothing in the base; "ARTu", "STAu" and "VQMu" sort their parts by pitch.
  virtual void SortParts();

  std::uint32_t unitId = 0xFFFFFFFFu;

  // Parts are the children that are recorded parts (anything else is skipped).
  std::int32_t GetPartCount() const { return count_; }
  CDBDataPhUPart* GetPart(std::int32_t i) const;
  // Lowest and highest part pitch (3.4028235e38 and -3.4028235e38 without parts); 1 when
  // a child is not a part.
  virtual std::uint32_t GetPitchRange(float* low, float* high) const;
  std::uint32_t GetPartPitch(std::int32_t i, float* out) const;
  std::uint32_t GetFirstLastPitch(float* first, float* last) const;

 protected:
  // Sorts the parts by ascending pitch key (stable; equal pitches keep their order).
  void SortPartsByPitch();
  // Appends and names the part with the smallest non-negative decimal number that no
  // other part's name reads as.
  std::int32_t AddNumberedChild(CChunk* child);
};

// True for the ids of the unit classes FindPhoneticUnit looks at.
bool IsSearchableUnitId(std::uint32_t id);
