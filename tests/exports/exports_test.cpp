// Every deliverable exports exactly its listed functions: nothing missing (a misspelt or
// mangled export) and nothing extra (a leaked helper or a weak template instantiation).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf_symbols.h"

namespace {

struct Module {
  std::string name, file;
  std::set<std::string> exports;
};

std::vector<Module> ReadManifest() {
  std::vector<Module> modules;
  std::ifstream in(OSMIRA_MODULE_MANIFEST);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Module m;
    const auto a = line.find('='), b = line.find('=', a + 1);
    m.name = line.substr(0, a);
    m.file = line.substr(a + 1, b - a - 1);
    std::stringstream list(line.substr(b + 1));
    std::string sym;
    while (std::getline(list, sym, ',')) m.exports.insert(sym);
    modules.push_back(m);
  }
  return modules;
}

}  // namespace

TEST(Exports, EachDeliverableExportsExactlyItsList) {
  const auto modules = ReadManifest();
  for (const Module& m : modules) {
    SCOPED_TRACE(m.name);
    std::set<std::string> found;
    std::string error;
    ASSERT_TRUE(ReadExportedSymbols(m.file, &found, &error)) << error;
    EXPECT_EQ(found, m.exports);
  }
}
