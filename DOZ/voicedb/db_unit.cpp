/*
 * Implements the kind level, which finds a unit among its children by unit id, and the unit level,
 * which stores its u32 unit id as its body and treats its children as pitch-keyed parts. Part
 * look-ups go through GetPart, which gives null for an index out of range or a child that is not a
 * part, so the range and pitch queries report status 1 instead of reading such children. Sorting
 * and numbering work directly on the inherited children_ and count_.
 */
#include "voicedb/db_unit.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <string>
#include <vector>

CDBData::CDBData(std::uint32_t id) : CChunkArray(id, 1, 0, 4) { storageKind_ = 1; }

CDBData::~CDBData() = default;

bool IsSearchableUnitId(std::uint32_t id) {
  // Built once as a function-local static and scanned linearly; "VQMu" is absent, so such units
  // never match FindPhoneticUnit.
  static const std::uint32_t kIds[] = {MakeChunkId("ARTu"), MakeChunkId("STAu"), MakeChunkId("VIBu"),
                                       MakeChunkId("NTNu"), MakeChunkId("NATu"), MakeChunkId("NRLu")};
  for (std::uint32_t k : kIds) {
    if (k == id) return true;
  }
  return false;
}

CDBDataPhU* CDBData::FindPhoneticUnit(std::uint32_t unitId) const {
  for (std::int32_t i = 0; i < count_; ++i) {
    CChunk* child = children_[i];
    // The id check comes before the cast, so only the listed unit classes are considered; the cast
    // still skips a child that carries a listed id but is not a unit.
    if (!IsSearchableUnitId(child->GetId())) continue;
    auto* unit = dynamic_cast<CDBDataPhU*>(child);
    if (unit != nullptr && unit->unitId == unitId) return unit;
  }
  return nullptr;
}

CDBDataPhU::CDBDataPhU(std::uint32_t id) : CChunkArray(id, 1, 0, 4) { storageKind_ = 0; }

CDBDataPhU::~CDBDataPhU() = default;

std::uint32_t CDBDataPhU::WriteBody(CChunkStream& stream) {
  // Without a file nothing is written and kChunkNoFile is returned; a failed write afterwards
  // gives kChunkBadData.
  if (!stream.HasFile()) return kChunkNoFile;
  stream.Write32(unitId);
  return stream.Failed() ? kChunkBadData : kChunkOk;
}

std::uint32_t CDBDataPhU::ReadBody(CChunkStream& stream) {
  if (!stream.HasFile()) return kChunkNoFile;
  stream.Read32(unitId);
  return stream.Failed() ? kChunkBadData : kChunkOk;
}

void CDBDataPhU::SortParts() {}

CDBDataPhUPart* CDBDataPhU::GetPart(std::int32_t i) const {
  if (i < 0 || i >= count_) return nullptr;
  return dynamic_cast<CDBDataPhUPart*>(children_[i]);
}

std::uint32_t CDBDataPhU::GetPitchRange(float* low, float* high) const {
  // Starting at the float extremes lets the first part set both bounds; with no parts they come
  // back unchanged, so low > high marks an empty unit. A non-part child sets status 1 but the scan
  // goes on, so the bounds still cover the parts present.
  float lo = FLT_MAX, hi = -FLT_MAX;
  std::uint32_t status = 0;
  for (std::int32_t i = 0; i < count_; ++i) {
    CDBDataPhUPart* part = GetPart(i);
    if (part == nullptr) {
      status = 1;
      continue;
    }
    lo = std::min(lo, part->pitchKey);
    hi = std::max(hi, part->pitchKey);
  }
  if (low != nullptr) *low = lo;
  if (high != nullptr) *high = hi;
  return status;
}

std::uint32_t CDBDataPhU::GetPartPitch(std::int32_t i, float* out) const {
  CDBDataPhUPart* part = GetPart(i);
  if (part == nullptr || out == nullptr) return 1;
  *out = part->pitchKey;
  return 0;
}

std::uint32_t CDBDataPhU::GetFirstLastPitch(float* first, float* last) const {
  // These are the children at index 0 and count_-1 in their current order, which hold the lowest
  // and highest pitch only after the parts are sorted; first is written even when reading last
  // fails.
  if (count_ < 1) return 1;
  if (GetPartPitch(0, first) != 0) return 1;
  return GetPartPitch(count_ - 1, last);
}

void CDBDataPhU::SortPartsByPitch() {
  // Anything that is not a part sorts last; NaN pitches sort as the highest.
  auto key = [](CChunk* c) {
    auto* p = dynamic_cast<CDBDataPhUPart*>(c);
    // The self-inequality holds only for NaN, which then ties with non-parts at FLT_MAX; the
    // stable sort keeps their relative order, and the mapping keeps the comparison a strict weak
    // order.
    if (p == nullptr || p->pitchKey != p->pitchKey) return FLT_MAX;
    return p->pitchKey;
  };
  std::stable_sort(children_, children_ + count_, [&](CChunk* a, CChunk* b) { return key(a) < key(b); });
}

std::int32_t CDBDataPhU::AddNumberedChild(CChunk* child) {
  if (child == nullptr) return -1;
  std::vector<long> taken;
  taken.reserve(static_cast<std::size_t>(count_));
  // strtol reads a name with no leading digits as 0, so such a name also blocks the number 0.
  for (std::int32_t i = 0; i < count_; ++i) taken.push_back(std::strtol(children_[i]->GetName(), nullptr, 10));
  // Smallest non-negative number not taken: with names "0", "1" and "3" the loop below stops at 2.
  long n = 0;
  while (std::find(taken.begin(), taken.end(), n) != taken.end()) ++n;
  child->SetName(std::to_string(n).c_str());
  // The name is set before the add, so it stays set even when the base AddChild fails and returns
  // its error.
  return CChunkArray::AddChild(child);
}
