// voicelib_builder: writes the synthetic singer and expression library.
//
//   voicelib_builder <root>             lay out a full installation below <root> (the two
//                                       voice libraries, their cross-synthesis group and
//                                       preset, the expression library, registry entries in
//                                       the registry folder OSMIRA_REGISTRY_DIR names)
//   voicelib_builder --files <dir> <name>   write only <dir>/<name>.ddi and .ddb
//
// The output is identical byte for byte on every run.
#include <cstdio>
#include <exception>
#include <string>

#include "library_writer.h"
#include "voicedb/voice_model_registry.h"
#ifdef VOICELIB_HAVE_FIXTURE_KIT
#include "installation.h"
#endif

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: voicelib_builder <root>\n"
               "       voicelib_builder --files <directory> <name>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAllVoiceLibraryChunkClasses();
  try {
    if (argc == 4 && std::string(argv[1]) == "--files") {
      std::uint32_t status = voicelib::WriteSyntheticSinger(argv[2], argv[3]);
      if (status != 0) {
        std::fprintf(stderr, "voicelib_builder: writing the library failed (status %u)\n", status);
        return 1;
      }
      return 0;
    }
    if (argc != 2) return Usage();
#ifdef VOICELIB_HAVE_FIXTURE_KIT
    voicelib::InstallSyntheticVoice(argv[1]);
    return 0;
#else
    std::fprintf(stderr, "voicelib_builder: built without the fixture kit; use --files\n");
    return 1;
#endif
  } catch (const std::exception& e) {
    std::fprintf(stderr, "voicelib_builder: %s\n", e.what());
    return 1;
  }
}
