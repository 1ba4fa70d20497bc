// Installs the synthetic voice as the voice database manager finds it: the voice library
// folder <root>/voices/SYNTH1 (voice.ddi, voice.ddb, voice.uvd) with its registry entries,
// and the expression library <root>/expdbdir/vexp1 (exp.ddi, exp.ddb, exp.ved, one
// vibrato preset) with ROOT_PATH set to <root>. Registry values go to the current
// registry folder (OSMIRA_REGISTRY_DIR). Throws std::runtime_error on failure.
#pragma once

#include <string>

namespace voicelib {

void InstallSyntheticVoice(const std::string& root);

}  // namespace voicelib
