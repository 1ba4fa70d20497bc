// SynPresetRecord: the timing and shape constants of note contours, in five presets.
// The record is a row of 8-byte places numbered from 0: place 0 the tag, 1 a reserved
// word, 2..28 values, 29 the two step flags, 30..33 values, 34 switchC and the counter.
// Values are addressed by place number (Value(n)); the note contour generator documents
// what each drives.
#pragma once

#include <cstddef>
#include <cstdint>

struct SynPresetRecord {
  std::uint8_t tag;            // place 0: 3 at construction
  std::uint64_t reserved;      // place 1
  double values2to28[27];      // places 2..28
  std::uint8_t upStepFlag;     // place 29: rules for an upward step between notes
  std::uint8_t downStepFlag;   //           rules for a downward step between notes
  double values30to33[4];      // places 30..33
  std::uint8_t switchC;        // place 34
  std::uint32_t counter;

  SynPresetRecord();
  ~SynPresetRecord() = default;
  // Writes the values, step flags and switchC of preset 0..4 (any other mode: preset 0).
  std::int32_t SetMode(std::uint32_t mode);
  std::int32_t Reset() { return SetMode(0); }
  // The value at place 2..28 or 30..33 (0.0 for other places).
  double Value(int place) const;
  double& ValueRef(int place);
};

static_assert(offsetof(SynPresetRecord, reserved) == 8);
static_assert(offsetof(SynPresetRecord, values2to28) == 16);
static_assert(offsetof(SynPresetRecord, upStepFlag) == 29 * 8);
static_assert(offsetof(SynPresetRecord, values30to33) == 30 * 8);
static_assert(offsetof(SynPresetRecord, switchC) == 34 * 8);
