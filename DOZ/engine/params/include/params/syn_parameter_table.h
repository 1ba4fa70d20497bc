// The synthesis parameter table: one entry per parameter id 0 .. 267, in id order, with
// the parameter's name, how it is stored, its range, default and preset points. The
// parameter set configures its envelopes and limits its plain values from this table.
#pragma once

#include <cstdint>

#include "params/syn_parameter_id.h"

// How a parameter is stored.
enum class SynParamStorage : uint8_t {
  kBreakpoints,   // breakpoint envelope (kind 3), two points at 0 and 1 carrying the default
  kSampled,       // sampled envelope (kind 2) of sampleCount values
  kUnconfigured,  // envelope that is cleared but never configured
  kFloat,         // f32 value
  kSwitch,        // i32 0 or 1: 1 only for a written value of at least 1
  kInt,           // i32 value
  kByte,          // unsigned 8-bit value
  kDouble,        // f64 value
  kFileName,      // 250-byte text
};

// How a written plain value is limited (ranges are minValue .. maxValue).
enum class SynParamLimit : uint8_t {
  kNone,          // envelopes and file names (envelopes clamp themselves)
  kClamp,         // into [min, max]
  kSwitch,        // >= 1 gives 1, else 0
  kPowerOfTwo,    // <= min gives min, >= max gives max, else the largest power of two not above
  kNonNegative,   // below 0 gives 0 (no upper limit; bytes saturate at 255)
  kTruncate,      // truncated to an integer (saturating at the i32 limits)
};

// Points written after an envelope is configured.
enum class SynPresetPoints : uint8_t {
  kNone,
  kOneAtOne,        // value 1 at time 1 (a ramp from the default at 0)
  kZeroAtOne,       // value 0 at time 1
  kBandCut,         // samples 250, 600, 1500, 22,050
  kBandWindowType,  // samples 1, 1, 1, 1
  kBandWindowSize,  // samples 4, 4, 4, 4
};

struct SynParameterInfo {
  const char* name;
  SynParamStorage storage;
  uint8_t valueMode;      // envelopes: 1 real, 2 integer (written values truncated)
  uint8_t interpolation;  // envelopes: 1 linear, 2 step
  float minValue;
  float maxValue;         // replaced by the set's half-rate value when maxIsHalfRate
  float defaultValue;
  bool maxIsHalfRate;     // frequency range: upper bound is half the default sampling rate
  int32_t sampleCount;    // sampled envelopes; 1 otherwise
  SynPresetPoints preset;
  SynParamLimit limit;
};

// The entry of `id`, or null outside 0 .. 267.
const SynParameterInfo* SynParameterInfoOf(int32_t id);
// The name of `id`; null outside 0 .. 267 (the entry after the last id is null).
const char* SynParameterName(int32_t id);
// The id whose name equals `name` exactly; -1 when none does.
int32_t FindSynParameterId(const char* name);
