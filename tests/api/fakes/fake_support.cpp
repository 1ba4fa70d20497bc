#include "fake_support.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <sstream>


namespace fake {
namespace {

// "<folder>/<name>" of the module this code is linked into, without ".so".
std::string ModuleStem() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ModuleStem), &info) || !info.dli_fname) return "fake";
  std::string path = info.dli_fname;
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0) path.resize(path.size() - 3);
  return path;
}

std::vector<std::pair<std::string, std::string>> ReadConfig() {
  std::vector<std::pair<std::string, std::string>> entries;
  std::ifstream in(ModuleStem() + ".cfg");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return entries;
}

// Appends "<file name>: <line>" to the file FAKE_ORDER_LOG names, when it is set: one log
// shared by every fake, so a test sees the order of loads and calls across modules.
void OrderLog(const std::string& line) {
  const char* path = std::getenv("FAKE_ORDER_LOG");
  if (!path || !*path) return;
  const std::string stem = ModuleStem();
  std::ofstream out(path, std::ios::app);
  out << stem.substr(stem.find_last_of('/') + 1) << ": " << line << '\n';
}

__attribute__((constructor)) void LogLoad() { OrderLog("load"); }
__attribute__((destructor)) void LogUnload() { OrderLog("unload"); }

}  // namespace

std::vector<std::string> ConfigValues(const std::string& key) {
  std::vector<std::string> values;
  for (auto& [k, v] : ReadConfig()) {
    if (k == key) values.push_back(v);
  }
  return values;
}

std::string ConfigString(const std::string& key, const std::string& fallback) {
  const std::vector<std::string> values = ConfigValues(key);
  return values.empty() ? fallback : values.back();
}

std::int64_t ConfigInt(const std::string& key, std::int64_t fallback) {
  const std::string value = ConfigString(key);
  if (value.empty()) return fallback;
  try {
    return static_cast<std::int64_t>(std::stoll(value, nullptr, 0));
  } catch (...) {
    return fallback;
  }
}

void Log(const std::string& line) {
  std::ofstream out(ModuleStem() + ".log", std::ios::app);
  out << line << '\n';
  OrderLog(line);
}

std::string Narrow(const platform::wchar* text) {
  std::string out;
  for (const platform::wchar* p = text; p && *p; ++p) {
    // Test texts are ASCII; anything else is shown as '?'.
    out.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
  }
  return out;
}

platform::wstring Wide(const std::string& text) {
  platform::wstring out;
  for (unsigned char c : text) out.push_back(c);
  return out;
}

std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  std::stringstream in(text);
  std::string field;
  while (std::getline(in, field, '|')) fields.push_back(field);
  if (!text.empty() && text.back() == '|') fields.emplace_back();
  return fields;
}

}  // namespace fake
