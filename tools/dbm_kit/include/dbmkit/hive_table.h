// Registry fixtures: fill the hives of the current registry folder from a table, and dump
// a hive (or one subtree of it) as sorted text for comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dbmkit {

// One row of a hive table. Paths use '\' between components and are relative to the root
// (0 machine, 1 user). A row without a value name only creates the key.
struct HiveRow {
  enum Kind { kKey, kText, kDword };
  int root = 0;
  std::string key;   // UTF-8
  Kind kind = kKey;
  std::string name;  // value name (UTF-8); "" with kKey
  std::string text;  // kText data (UTF-8)
  std::uint32_t dword = 0;
};

HiveRow Key(int root, const std::string& key);
HiveRow Text(int root, const std::string& key, const std::string& name, const std::string& text);
HiveRow Dword(int root, const std::string& key, const std::string& name, std::uint32_t value);

// Writes every row; throws std::runtime_error naming the first row that fails.
void FillHive(const std::vector<HiveRow>& rows);

// Every key and value at or under `under` (the whole hive for ""), one line each, sorted
// by byte value: keys as "<path>", values as "<path> : <name> = <data>" with data
// "\"text\"" for text, "dword:<decimal>" for 4-byte numbers and "hex(<type>):xx,xx" else.
// Paths are written as stored (case preserved) and relative to the root.
std::string DumpHive(int root, const std::string& under = "");

}  // namespace dbmkit
