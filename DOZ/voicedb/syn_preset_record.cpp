/*
 * Fills a preset record whose values are addressed by place: places 2 to 28 and 30 to 33 map onto
 * two arrays. SetMode writes every one of those places, taking the shared defaults from kShared
 * and six places plus the step flags from the chosen mode row.
 */
#include "voicedb/syn_preset_record.h"

namespace {

struct PresetDifferences {
  double v14, v15, v21, v24, v31, v32;
  std::uint8_t up, down;
};

constexpr PresetDifferences kPresets[5] = {
    {0.12, 0.03, 60.0, 60.0, 0.25, 0.0, 0, 0},
    {0.09, 0.02, 45.0, 45.0, 0.25, 0.36, 0, 0},
    {0.06, 0.01, 30.0, 30.0, 0.35, 0.6, 0, 0},
    {0.09, 0.05, 45.0, 45.0, 0.25, -0.16, 1, 1},
    {0.2, 0.1, 100.0, 100.0, 0.25, -0.5, 1, 1},
};

struct SharedValue {
  int place;
  double value;
};

constexpr SharedValue kShared[] = {
    {2, 20.0},  {3, 20.0},  {4, 20.0},  {5, 60.0},   {6, 20.0},  {7, 0.1},   {8, 0.04},  {9, 0.04},  {10, 0.01},
    {11, 0.14}, {12, 0.05}, {13, 0.05}, {16, 150.0}, {17, 30.0}, {18, 50.0}, {19, 30.0}, {20, 0.4},  {22, 20.0},
    {23, 0.7},  {25, 10.0}, {26, 0.2},  {27, 50.0},  {28, 0.5},  {30, 0.15}, {33, 1.0},
};

double g_unused = 0.0;

}  // namespace

SynPresetRecord::SynPresetRecord()
    : tag(3), reserved(0), values2to28{}, upStepFlag(0), downStepFlag(0), values30to33{}, switchC(0), counter(0) {
  SetMode(0);
}

double SynPresetRecord::Value(int place) const {
  if (place >= 2 && place <= 28) return values2to28[place - 2];
  if (place >= 30 && place <= 33) return values30to33[place - 30];
  return 0.0;
}

double& SynPresetRecord::ValueRef(int place) {
  if (place >= 2 && place <= 28) return values2to28[place - 2];
  if (place >= 30 && place <= 33) return values30to33[place - 30];
  // Place 29 and places outside the two ranges have no storage; writes to them land in a dummy
  // that is zeroed on each such call and is not read by Value.
  g_unused = 0.0;
  return g_unused;
}

std::int32_t SynPresetRecord::SetMode(std::uint32_t mode) {
  // A mode above 4 falls back to row 0; for mode 4, place 32 becomes -0.5 and both step flags
  // become 1.
  const PresetDifferences& p = kPresets[mode <= 4 ? mode : 0];
  for (const SharedValue& s : kShared) ValueRef(s.place) = s.value;
  ValueRef(14) = p.v14;
  ValueRef(15) = p.v15;
  ValueRef(21) = p.v21;
  ValueRef(24) = p.v24;
  ValueRef(31) = p.v31;
  ValueRef(32) = p.v32;
  upStepFlag = p.up;
  downStepFlag = p.down;
  switchC = 0;
  return 0;
}
