#include "params/vfx_presets.h"

namespace {

// Preset texts. Keys are padded with blanks to one column; integer keys carry whole
// numbers, the others six decimals. Only "Comic" and "Alien" differ from "Bypass"; the
// other presets use the "Bypass" text. A timbre mapping or shape filter of fewer than
// three pairs is not read, so the two-pair lists below leave the configured shapes.
//
// Timbre mappings: x is a position in the output spectrum and y the position of the
// input spectrum whose envelope it takes (both as fractions of the band, 0 .. 1), so
// y < x moves formants up and y > x moves them down. The "Comic" and "Alien" mappings
// are this project's own designs:
//   Comic (16 pairs): a cartoon voice. Below half the band the envelope is read at
//     x / 1.296075, raising the formants by the preset's pitch transposition (about 4.5
//     semitones) so that the voice keeps its vowels at the higher pitch; above it the
//     mapping returns linearly to (1, 1), so the whole band stays covered.
//   Alien (14 pairs): an unnatural timbre. y = x + 0.1 sin(4 pi x) at x = k / 13: the
//     mapping folds back twice (it is not monotonic), so formants of the lower and upper
//     quarters move up while those of the second and fourth quarters move down and some
//     regions are mirrored, which no human vocal tract does.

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
VFXTimbreMapping_EnvSize        : 16
x                               : 0.000000
y                               : 0.000000
x                               : 0.020000
y                               : 0.015431
x                               : 0.050000
y                               : 0.038578
x                               : 0.080000
y                               : 0.061725
x                               : 0.120000
y                               : 0.092587
x                               : 0.160000
y                               : 0.123450
x                               : 0.200000
y                               : 0.154312
x                               : 0.250000
y                               : 0.192890
x                               : 0.300000
y                               : 0.231468
x                               : 0.360000
y                               : 0.277762
x                               : 0.430000
y                               : 0.331771
x                               : 0.500000
y                               : 0.385780
x                               : 0.600000
y                               : 0.508624
x                               : 0.720000
y                               : 0.656037
x                               : 0.860000
y                               : 0.828018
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
VFXTimbreMapping_EnvSize        : 14
x                               : 0.000000
y                               : 0.000000
x                               : 0.076923
y                               : 0.159221
x                               : 0.153846
y                               : 0.247348
x                               : 0.230769
y                               : 0.254701
x                               : 0.307692
y                               : 0.241380
x                               : 0.384615
y                               : 0.285344
x                               : 0.461538
y                               : 0.415066
x                               : 0.538462
y                               : 0.584934
x                               : 0.615385
y                               : 0.714656
x                               : 0.692308
y                               : 0.758620
x                               : 0.769231
y                               : 0.745299
x                               : 0.846154
y                               : 0.752652
x                               : 0.923077
y                               : 0.840779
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
