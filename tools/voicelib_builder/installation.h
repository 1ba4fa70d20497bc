// Installs the synthetic voices as the voice database manager finds them, with the files
// and registry entries an installer writes:
// - the synthetic singer <root>/voices/SYNTH1 ("Synthetic": voice.ddi, voice.ddb, voice.uvd);
// - the second singer <root>/voices/SYNTH2 ("Synthetic High": formants 1.15 times higher,
//   recorded a semitone higher, stationary vowels and two-phoneme articulations only);
// - the cross-synthesis group "Synthetic" naming both, and a preset of SYNTH1, "Synthetic
//   Cross", whose secondary voice library is SYNTH2 (both parameter sets neutral). The
//   manager makes one UVoice of each library and, at its first start for a host
//   application, one of the preset, all in bank 0 in that order (SYNTH1 takes bank 0's
//   lowest free program change);
// - the expression library <root>/expdbdir/vexp1 (exp.ddi, exp.ddb, exp.ved, one vibrato
//   preset) with ROOT_PATH set to <root>.
// Registry values go to the current registry folder (OSMIRA_REGISTRY_DIR). Throws
// std::runtime_error on failure.
#pragma once

#include <string>

namespace voicelib {

inline constexpr char kCrossSynthesisGroup[] = "Synthetic";
inline constexpr char kCrossSynthesisPresetKey[] = "CROSS";
inline constexpr char kCrossSynthesisUVoiceName[] = "Synthetic Cross";

void InstallSyntheticVoice(const std::string& root);

}  // namespace voicelib
