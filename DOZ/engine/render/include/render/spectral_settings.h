// The configuration a spectral processor is built from: the values it reads from the
// synthesis parameter set (FrameSize, WindowType, WindowSize, Overlap, PulseSynthesis).
#pragma once

#include <cstdint>

class CSynParameterSet;

namespace doz_render {

struct SpectralSettings {
  int32_t frameSize = 128;        // samples; the hop is the largest power of two not above it
  uint8_t windowKind = 11;        // 0 .. 12
  float windowSizeFactor = 2.0f;  // window length = hop x factor
  float overlap = 50.0f;          // stored; synthesis always overlaps two hops
  bool pulseSynthesis = false;    // windows built rectangular, stored kind unchanged
};

// The settings of a parameter set (FrameSize, WindowType, WindowSize, Overlap and
// PulseSynthesis, read at time 0); null gives the defaults above.
SpectralSettings SpectralSettingsFrom(const CSynParameterSet* parameters);

}  // namespace doz_render
