// cmudict_gen: writes the English module's built-in pronunciation dictionary.
//
//   cmudict_gen OUTPUT [ENTRY_LIST [SCRIPT]]
//
// ENTRY_LIST and SCRIPT default to the files of Debian's festlex-cmu package.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "dictionary_generator.h"

namespace {

// Reads the file in binary so its bytes pass through unchanged; returns false only when the file
// cannot be opened.
bool ReadAll(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 means bad usage and 1 means an input or output error.
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: cmudict_gen OUTPUT [ENTRY_LIST [SCRIPT]]\n";
    return 2;
  }
  const std::string entryPath = argc > 2 ? argv[2] : cmudict::kDefaultEntryList;
  const std::string scriptPath = argc > 3 ? argv[3] : cmudict::kDefaultScript;
  std::string entries, script;
  if (!ReadAll(entryPath, &entries)) {
    std::cerr << "cannot read " << entryPath << " (install festlex-cmu)\n";
    return 1;
  }
  // If the script cannot be read, script stays empty and no added entries are parsed.
  ReadAll(scriptPath, &script);  // optional
  cmudict::GeneratorStats stats;
  const std::string text = cmudict::GenerateDictionary(entries, script, &stats);
  // trunc replaces any existing output file.
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // An output file that failed to open also fails here, because its stream is already in a failed
  // state.
  if (!out.flush()) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  // The counts go to stderr together with the errors.
  std::cerr << "entries " << stats.sourceEntries << ", written " << stats.written
            << ", unmappable " << stats.unmappable << ", unsplittable " << stats.unsplittable
            << ", bad spelling " << stats.badSpelling << "\n";
  return 0;
}
