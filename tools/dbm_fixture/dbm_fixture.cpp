// dbm_fixture: lays out a test installation for the voice database manager.
//
//   dbm_fixture --root DIR [--voices DIR] [--library ID[:LANGID[:NAME]]]...
//               [--xsynth GROUP=ID,ID...]... [--dump]
//
// Writes into the registry folder named by OSMIRA_REGISTRY_DIR (or the default hives):
// one generation-4 library subkey per --library (default: one library "SAMPLE"), its
// folder under --voices (default DIR/voices) with a .ddb, a .ddi and a scrambled .uvd,
// ROOT_PATH = DIR with the expression library in DIR/expdbdir/vexp1 (one vibrato preset),
// and the encoded cross-synthesis subkeys of every --xsynth group. --dump prints the
// machine hive afterwards.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "dbmkit/hive_table.h"
#include "dbmkit/installation.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: dbm_fixture --root DIR [--voices DIR] [--library ID[:LANGID[:NAME]]]...\n"
               "                   [--xsynth GROUP=ID,ID...]... [--dump]\n");
  return 2;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

dbmkit::LibrarySpec ParseLibrary(const std::string& text) {
  const std::vector<std::string> parts = Split(text, ':');
  dbmkit::LibrarySpec spec;
  spec.id = parts[0];
  if (parts.size() > 1) spec.languageId = static_cast<std::uint32_t>(std::strtoul(parts[1].c_str(), nullptr, 10));
  if (parts.size() > 2) spec.name = parts[2];
  return spec;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, voices;
  std::vector<dbmkit::LibrarySpec> libraries;
  std::vector<std::string> groups;
  bool dump = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--root" && hasValue) {
      root = argv[++i];
    } else if (arg == "--voices" && hasValue) {
      voices = argv[++i];
    } else if (arg == "--library" && hasValue) {
      libraries.push_back(ParseLibrary(argv[++i]));
    } else if (arg == "--xsynth" && hasValue) {
      groups.push_back(argv[++i]);
    } else if (arg == "--dump") {
      dump = true;
    } else {
      return Usage();
    }
  }
  if (root.empty()) return Usage();
  if (voices.empty()) voices = root + "/voices";
  if (libraries.empty()) libraries.push_back(ParseLibrary("SAMPLE"));
  try {
    for (const dbmkit::LibrarySpec& spec : libraries) dbmkit::InstallLibrary(spec, voices);
    dbmkit::InstallExpressionLibrary(root, dbmkit::DefaultExpLib());
    for (const std::string& group : groups) {
      const std::size_t eq = group.find('=');
      if (eq == std::string::npos) return Usage();
      dbmkit::AddXSynthGroup(group.substr(0, eq), Split(group.substr(eq + 1), ','));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dbm_fixture: %s\n", e.what());
    return 1;
  }
  if (dump) std::fputs(dbmkit::DumpHive(0).c_str(), stdout);
  return 0;
}
