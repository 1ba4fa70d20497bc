/*
 * Installs both synthetic voice libraries through the kit: SYNTH1, carrying a preset whose
 * secondary library is SYNTH2, then SYNTH2, then a cross-synthesis group of the two and the kit's
 * default expression library. Only after all of that does it write the builder's own data files
 * into each folder. Any non-zero write status throws std::runtime_error.
 */
#include "installation.h"

#include <stdexcept>

#include "dbmkit/installation.h"
#include "library_writer.h"

namespace voicelib {

void InstallSyntheticVoice(const std::string& root) {
  dbmkit::LibrarySpec spec;
  spec.id = kVoiceLibraryId;
  spec.name = "Synthetic";
  spec.fileBase = kVoiceFileBase;
  spec.languageId = 0;
  dbmkit::PresetSpec cross;
  cross.key = kCrossSynthesisPresetKey;
  cross.name = kCrossSynthesisUVoiceName;
  cross.secondaryId = kSecondVoiceLibraryId;
  spec.presets.push_back(cross);
  dbmkit::InstallLibrary(spec, VoicesFolder(root));

  dbmkit::LibrarySpec second;
  second.id = kSecondVoiceLibraryId;
  second.name = "Synthetic High";
  second.fileBase = kVoiceFileBase;
  second.languageId = 0;
  dbmkit::InstallLibrary(second, VoicesFolder(root));
  dbmkit::AddXSynthGroup(kCrossSynthesisGroup, {kVoiceLibraryId, kSecondVoiceLibraryId});

  dbmkit::InstallExpressionLibrary(root, dbmkit::DefaultExpLib());
  // The kit lays out placeholder data files; the real libraries replace them.
  if (WriteSyntheticSinger(VoiceLibraryFolder(root), kVoiceFileBase) != 0) {
    throw std::runtime_error("cannot write the synthetic voice library");
  }
  // Both voice libraries use the same file base, kVoiceFileBase, and are told apart only by their
  // folders.
  if (WriteSecondSinger(SecondVoiceLibraryFolder(root), kVoiceFileBase) != 0) {
    throw std::runtime_error("cannot write the second synthetic voice library");
  }
  if (WriteExpressionLibrary(ExpressionLibraryFolder(root), kExpressionFileBase) != 0) {
    throw std::runtime_error("cannot write the expression library");
  }
}

}  // namespace voicelib
