#include "params/vfx_presets.h"

namespace {

// Preset texts. Keys are padded with blanks to one column; integer keys carry whole
// numbers, the others six decimals. Only "Comic" and "Alien" differ from "Bypass"; the
// other presets use the "Bypass" text. A timbre mapping or shape filter of fewer than
// three pairs is not read, so the two-pair lists below leave the configured shapes.

// Bypass
constexpr char kBypassText[] = R"(VFXLeadVoice                    : 0
VFXLeadVoice_MorphInstrument    : 0
VFXChordMode                    : 0
VFXChord                        : 0
VFXVibratoRemove                : 0
VFXVibratoAdd                   : 0
VFXLeadVoice_Note               : 0
VFXKey                          : 0
VFXRobotizer                    : 0.000000
VFXAlien                        : 0.000000
VFXSynthUnvoiced                : 1.000000
VFXPitchQuantize                : 0.000000
VFXWhisper                      : 0.000000
VFXVibratoDepth                 : 0.040000
VFXVibratoFreq                  : 0.490000
VFXVibratoTremolo               : 1.600000
VFXHoarseness                   : 0.000000
VFXBreathiness                  : 0.000000
VFXMorph                        : 0.000000
VFXNasality                     : 0.000000
VFXLeadVoice_Gain               : 0.800000
VFXLeadVoice_Panning            : 0.500000
VFXLeadVoice_PitchTransposition : 1.000000
VFXLeadVoice_Delay              : 0.000000
VFXTimbreMapping_EnvSize        : 2
x                               : 0.000000
y                               : 0.000000
x                               : 1.000000
y                               : 1.000000
VFXDbSineShapeFilter_EnvSize    : 0
)";

// Comic
constexpr char kComicText[] = R"(VFXLeadVoice                    : 0
VFXLeadVoice_MorphInstrument    : 0
VFXChordMode                    : 0
VFXChord                        : 0
VFXVibratoRemove                : 0
VFXVibratoAdd                   : 0
VFXLeadVoice_Note               : 0
VFXKey                          : 0
VFXRobotizer                    : 0.000000
VFXAlien                        : 0.000000
VFXSynthUnvoiced                : 1.000000
VFXPitchQuantize                : 0.000000
VFXWhisper                      : 0.000000
VFXVibratoDepth                 : 0.040000
VFXVibratoFreq                  : 0.490000
VFXVibratoTremolo               : 1.600000
VFXHoarseness                   : 0.000000
VFXBreathiness                  : 0.000000
VFXMorph                        : 0.000000
VFXNasality                     : 0.000000
VFXLeadVoice_Gain               : 0.800000
VFXLeadVoice_Panning            : 0.500000
VFXLeadVoice_PitchTransposition : 1.296075
VFXLeadVoice_Delay              : 0.000000
VFXTimbreMapping_EnvSize        : 2
x                               : 0.000000
y                               : 0.000000
x                               : 1.000000
y                               : 1.000000
VFXDbSineShapeFilter_EnvSize    : 0
)";

// Alien
constexpr char kAlienText[] = R"(VFXLeadVoice                    : 1
VFXLeadVoice_MorphInstrument    : 2
VFXChordMode                    : 3
VFXChord                        : 4
VFXVibratoRemove                : 5
VFXVibratoAdd                   : 6
VFXLeadVoice_Note               : 7
VFXKey                          : 8
VFXRobotizer                    : 0.000000
VFXAlien                        : 1.000000
VFXSynthUnvoiced                : 1.000000
VFXPitchQuantize                : 0.000000
VFXWhisper                      : 0.000000
VFXVibratoDepth                 : 0.040000
VFXVibratoFreq                  : 0.367347
VFXVibratoTremolo               : 0.816327
VFXHoarseness                   : 0.000000
VFXBreathiness                  : 0.000000
VFXMorph                        : 0.000000
VFXNasality                     : 0.000000
VFXLeadVoice_Gain               : 0.800000
VFXLeadVoice_Panning            : 0.500000
VFXLeadVoice_PitchTransposition : 0.905724
VFXLeadVoice_Delay              : 0.000000
VFXTimbreMapping_EnvSize        : 2
x                               : 0.000000
y                               : 0.000000
x                               : 1.000000
y                               : 1.000000
VFXDbSineShapeFilter_EnvSize    : 2
x                               : 0.000000
y                               : 1.000000
x                               : 1.000000
y                               : 0.000000
)";

constexpr SynVfxPreset kPresets[kSynVfxPresetCount + 1] = {
    {"Alien", kAlienText},
    {"Bypass", kBypassText},
    {"Comic", kComicText},
    {"Female2Male1", kBypassText},
    {"Female2Male2", kBypassText},
    {"Female2Male3", kBypassText},
    {"Human2Child1", kBypassText},
    {"Human2Child2", kBypassText},
    {"Human2Child3", kBypassText},
    {"Human2Old1", kBypassText},
    {"Human2Old2", kBypassText},
    {"Human2Old3", kBypassText},
    {"Male2Female1", kBypassText},
    {"Male2Female2", kBypassText},
    {"Male2Female3", kBypassText},
    {"Ogre", kBypassText},
    {"Robot", kBypassText},
    {nullptr, nullptr},
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

const SynVfxPreset* SynVfxPresetTable() { return kPresets; }

bool SynPresetWords::Next(std::string_view* word) {
  while (position_ < text_.size() && IsBlank(text_[position_])) ++position_;
  const size_t start = position_;
  while (position_ < text_.size() && !IsBlank(text_[position_])) ++position_;
  *word = text_.substr(start, position_ - start);
  return !word->empty();
}

bool SynPresetWords::AtEnd() const {
  size_t p = position_;
  while (p < text_.size() && IsBlank(text_[p])) ++p;
  return p >= text_.size();
}
