// Growl profiles: the recorded growl material of one voice, prepared for the growl
// synthesis. Each part of the voice's "voice" -> "vqm" -> "GROWL" unit becomes one
// GrowlSample: its pitch value, its play range on a padded time line, its waveform
// extended by 32,768 mirrored samples on each side, and its analysed frames in a region.
//
// Padded time line: position p (seconds) is sample 44,100 x p of the padded waveform and
// time p - 128 x 256 / 44,100 of the region; the recording starts at 32,768 / 44,100 s.
//
// Ownership: a profile owns its samples, each sample its region and waveform; a list owns
// its profiles. Built once per singer at a static setting (attached to the singer), read-only
// afterwards by the growl processor of the instance that selected the voice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/aligned_buffer.h"

class CDataFile;
class CDBDataPhU;
class CSMSRegion;

inline constexpr std::int32_t kGrowlExtension = 32768;  // samples of mirrored padding per side
inline constexpr std::int32_t kGrowlHarmonics = 500;

struct GrowlSample {
  GrowlSample();
  ~GrowlSample();
  GrowlSample(GrowlSample&&) noexcept;
  GrowlSample& operator=(GrowlSample&&) noexcept;

  float startTime = 0.0f;  // s on the padded time line: 32768 / 44100
  float endTime = 0.0f;    // s: (F + 128) x 256 / 44100, F the part's frame count
  float pitch = 0.0f;      // Hz: the part's recorded pitch (stored in cents)
  std::uint32_t harmonicIndex[kGrowlHarmonics];  // 0, 1, ..., 499
  std::unique_ptr<CSMSRegion> region;            // the part's analysed frames
  doz_render::AlignedFloats waveform;            // S + 65,536 samples in -1 .. 1
  std::int32_t sampleCount = 0;                  // S: from the part's origin to its last sample
};

struct GrowlProfile {
  std::string name;
  std::vector<GrowlSample> samples;
  std::uint8_t endFade = 0;          // fade over the last 15 % of the range, no looping
  std::uint8_t randomBounds = 1;     // random bounce bounds
  std::uint32_t harmonicPhaseMode = 0;
  std::uint8_t fractionalBins = 0;
  std::uint8_t harmonicGuard = 1;    // ProtectHarmonics in the morph
};

using GrowlProfileList = std::vector<std::unique_ptr<GrowlProfile>>;

// Empties `list` and builds one profile from the parts of `unit` (in their stored order),
// reading every sample's waveform and frames from `file` by position (no shared stream
// position is used). A part without samples is left out; a null file gives silent
// waveforms and empty regions. Throws std::bad_alloc.
void BuildGrowlProfileList(GrowlProfileList& list, const CDBDataPhU& unit, CDataFile* file);

// (Re)loads every sample's waveform and region of `profile` from `file`.
void LoadGrowlSamples(GrowlProfile& profile, const CDBDataPhU& unit, CDataFile* file);
// Frees every sample's region and waveform.
void ReleaseGrowlSamples(GrowlProfile& profile);

// The padded waveform of `x` (S samples in -1 .. 1, already faded): lead-in, x, tail,
// S + 65,536 values written to `out`. S must be at least 1.
void BuildPaddedWaveform(const float* x, std::int32_t s, float* out);
