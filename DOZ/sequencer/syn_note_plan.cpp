/*
 * Keeps the per-note unit plan in fixed arrays indexed by transition. Reset returns everything to
 * its unset value, and InsertUnit opens a gap by shifting later transitions up. MoveTransition and
 * ClearTransition copy or wipe one transition's names, range, marks, reversed flag and unitAux.
 * The unit records and segment pairs use the same index, but none of these three methods touches
 * them, so callers keep them aligned themselves.
 */
#include "sequencer/syn_note_plan.h"

#include <cstring>

void SynNotePlan::Reset() {
  skipped = 0;
  sustainIndex = -1;
  hasSustain = 0;
  unitCount = -1;
  std::memset(leftPhoneme, 0, sizeof leftPhoneme);
  std::memset(rightPhoneme, 0, sizeof rightPhoneme);
  std::memset(unitAux, 0, sizeof unitAux);
  // Held by reference so each of the 32 records is compared against the one default without
  // copying it.
  const SynUnitRecord& unassigned = SynUnitRecord::Default();
  for (int k = 0; k < kMaxUnits; ++k) {
    articulationRange[k] = SynArticulationRange{};
    // Only records that hold something are rewritten: copying the default record's empty
    // names allocates nothing, and a record already equal to it is left alone.
    SynUnitRecord& u = units[k];
    if (u.part != nullptr || u.regionIndex != unassigned.regionIndex || u.regionCount != unassigned.regionCount ||
        !u.leftName.empty() || !u.rightName.empty() || u.names.count() != 0 || u.spread != 0) {
      u.part = nullptr;
      u.regionIndex = unassigned.regionIndex;
      u.regionCount = unassigned.regionCount;
      u.leftName.clear();
      u.rightName.clear();
      u.names.Clear();
      u.spread = 0;
    }
    segmentFrames[k] = {-1, -1};
    segmentScale[k] = {1.0f, 1.0f};
    segmentAux[k] = {-1, -1};
    segmentUsed[k] = {-1, -1};
    segmentAvailable[k] = {-1, -1};
    segmentSpare[k] = {-1, -1};
    leftMark[k] = 0;
    rightMark[k] = 0;
    reversed[k] = 0;
  }
  placedUnits = -1;
  planFlagA = 0;
  planFlagB = 0;
  dictionary = nullptr;
  voiceBank = -1;
  voiceProgram = -1;
  suffixStripped = 0;
}

namespace {

// Copies a name into a 16-byte slot; false (slot untouched) when it does not fit.
bool FitsSlot(const char* name) {
  // A null name is accepted and later stored as an empty slot; a name of 16 or more bytes would
  // lose its terminator, so it is refused.
  return name == nullptr || strnlen(name, SynNotePlan::kNameBytes) < static_cast<std::size_t>(SynNotePlan::kNameBytes);
}

void CopyName(char (&slot)[SynNotePlan::kNameBytes], const char* name) {
  std::memset(slot, 0, sizeof slot);
  // strlen is bounded here only because FitsSlot was checked first; the memset leaves the
  // terminator and zero padding after the name.
  if (name != nullptr) std::memcpy(slot, name, std::strlen(name));
}

}  // namespace

bool SynNotePlan::InsertUnit(std::int32_t index, const SynArticulationRange& range, const char* left, const char* right,
                             std::uint32_t leftMarkValue, std::uint32_t rightMarkValue, std::uint8_t reversedFlag) {
  if (index < 0 || index >= kMaxUnits || unitCount >= kMaxUnits) return false;
  // Both names are checked before anything moves, so a refusal leaves the plan exactly as it was.
  if (!FitsSlot(left) || !FitsSlot(right)) return false;
  const std::int32_t count = unitCount < 0 ? 0 : unitCount;
  // Shifting from the top down copies each slot before it is overwritten. With unitCount 3 and
  // index 1, slots 2 and 1 move to 3 and 2, the new unit goes to 1 and unitCount becomes 4.
  for (std::int32_t k = count - 1; k >= index; --k) {
    std::memcpy(leftPhoneme[k + 1], leftPhoneme[k], kNameBytes);
    std::memcpy(rightPhoneme[k + 1], rightPhoneme[k], kNameBytes);
    articulationRange[k + 1] = articulationRange[k];
    leftMark[k + 1] = leftMark[k];
    rightMark[k + 1] = rightMark[k];
    reversed[k + 1] = reversed[k];
  }
  CopyName(leftPhoneme[index], left);
  CopyName(rightPhoneme[index], right);
  articulationRange[index] = range;
  leftMark[index] = leftMarkValue;
  rightMark[index] = rightMarkValue;
  reversed[index] = reversedFlag;
  unitCount = count + 1;
  return true;
}

void SynNotePlan::MoveTransition(std::int32_t to, std::int32_t from) {
  // A copy, not a swap: transition `from` keeps its values until it is cleared.
  std::memcpy(leftPhoneme[to], leftPhoneme[from], kNameBytes);
  std::memcpy(rightPhoneme[to], rightPhoneme[from], kNameBytes);
  unitAux[to] = unitAux[from];
  articulationRange[to] = articulationRange[from];
  leftMark[to] = leftMark[from];
  rightMark[to] = rightMark[from];
  reversed[to] = reversed[from];
}

void SynNotePlan::ClearTransition(std::int32_t k) {
  std::memset(leftPhoneme[k], 0, kNameBytes);
  std::memset(rightPhoneme[k], 0, kNameBytes);
  unitAux[k] = 0;
  articulationRange[k] = SynArticulationRange{};
  leftMark[k] = 0;
  rightMark[k] = 0;
  reversed[k] = 0;
}
