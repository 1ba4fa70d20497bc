/*
 * Copies the spectral frame settings out of a parameter set (frame size, window kind, window size
 * factor, overlap and the pulse-synthesis switch), each read with a fallback of 0.0; a null set
 * returns a default-constructed SpectralSettings.
 */
#include "render/spectral_settings.h"


#include "params/syn_parameter_set.h"

namespace doz_render {

SpectralSettings SpectralSettingsFrom(const CSynParameterSet* parameters) {
  SpectralSettings settings;
  if (!parameters) return settings;
  // Plain values are stored already limited (FrameSize 4 .. 65,536, WindowType 0 .. 12).
  settings.frameSize = static_cast<int32_t>(parameters->GetValue(ToId(SynParameterId::FrameSize), 0.0));
  const auto kind = static_cast<int32_t>(parameters->GetValue(ToId(SynParameterId::WindowType), 0.0));
  settings.windowKind = static_cast<uint8_t>(kind & 0xFF);
  settings.windowSizeFactor =
      static_cast<float>(parameters->GetValue(ToId(SynParameterId::WindowSize), 0.0));
  settings.overlap = static_cast<float>(parameters->GetValue(ToId(SynParameterId::Overlap), 0.0));
  // Any non-zero stored value, negative ones included, turns pulse synthesis on.
  settings.pulseSynthesis = parameters->GetValue(ToId(SynParameterId::PulseSynthesis), 0.0) != 0.0;
  return settings;
}

}  // namespace doz_render
