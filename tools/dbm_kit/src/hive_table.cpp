/*
 * Writes registry fixtures from rows and reads a hive back as sorted text for tests to compare.
 * FillHive sends each root's rows through one reg::RunBatch, machine hive before user hive,
 * converting UTF-8 to UTF-16 on the way. DumpHive opens the requested key and DumpKey walks it
 * depth first, collecting one line per key and value. The lines are then sorted, so the text does
 * not depend on enumeration order.
 */
#include "dbmkit/hive_table.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/registry.h"
#include "platform/utf.h"

namespace dbmkit {

namespace reg = platform::reg;

namespace {

platform::wstring Wide(const std::string& text) { return platform::Utf8ToUtf16Lenient(text); }
std::string Narrow(const platform::wstring& text) { return platform::Utf16ToUtf8Lenient(text); }

std::string FormatValue(std::uint32_t type, const std::vector<unsigned char>& data) {
  // Text data is read as UTF-16 and one trailing NUL is dropped. An odd byte count cannot be
  // UTF-16 and falls through to hex.
  if (type == reg::kSz && data.size() % 2 == 0) {
    platform::wstring text(reinterpret_cast<const char16_t*>(data.data()), data.size() / 2);
    if (!text.empty() && text.back() == 0) text.pop_back();
    std::string quoted = "\"";
    quoted += Narrow(text);
    quoted += '"';
    return quoted;
  }
  if (type == reg::kDword && data.size() == 4) {
    // Little-endian: bytes 01 00 00 00 give dword:1.
    std::uint32_t v = data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t(data[3]) << 24);
    return "dword:" + std::to_string(v);
  }
  // Any other type, or text or dword data of the wrong size, becomes lowercase hex bytes joined by
  // commas, such as hex(3):0a,ff; empty data gives just hex(3):.
  std::string out = "hex(" + std::to_string(type) + "):";
  char byte[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    if (i) out += ',';
    out += byte;
  }
  return out;
}

void DumpKey(const reg::Key& key, const std::string& path, std::vector<std::string>* lines) {
  // The starting key gets a line only when a subtree was asked for, since the hive root has no
  // path.
  if (!path.empty()) lines->push_back(path);
  std::vector<char16_t> name(16384);
  for (std::uint32_t i = 0;; ++i) {
    // units goes in as the buffer's capacity and comes back as the name's length, so it is reset
    // before every call.
    std::uint32_t units = static_cast<std::uint32_t>(name.size());
    std::uint32_t type = 0, size = 0;
    if (reg::EnumValue(key, i, name.data(), &units, &type, &size) != reg::kSuccess) break;
    const platform::wstring valueName(name.data(), units);
    std::vector<unsigned char> data(size);
    std::uint32_t got = size;
    reg::QueryValue(key, valueName.c_str(), &type, data.data(), &got);
    lines->push_back(path + " : " + Narrow(valueName) + " = " + FormatValue(type, data));
  }
  for (std::uint32_t i = 0;; ++i) {
    std::uint32_t units = static_cast<std::uint32_t>(name.size());
    if (reg::EnumKey(key, i, name.data(), &units) != reg::kSuccess) break;
    const platform::wstring sub(name.data(), units);
    reg::Key child;
    // A subkey that cannot be opened is left out, together with everything under it.
    if (reg::OpenKey(key, sub.c_str(), &child) != reg::kSuccess) continue;
    DumpKey(child, path.empty() ? Narrow(sub) : path + "\\" + Narrow(sub), lines);
  }
}

}  // namespace

HiveRow Key(int root, const std::string& key) { return HiveRow{root, key, HiveRow::kKey, "", "", 0}; }

HiveRow Text(int root, const std::string& key, const std::string& name, const std::string& text) {
  return HiveRow{root, key, HiveRow::kText, name, text, 0};
}

HiveRow Dword(int root, const std::string& key, const std::string& name, std::uint32_t value) {
  return HiveRow{root, key, HiveRow::kDword, name, "", value};
}

void FillHive(const std::vector<HiveRow>& rows) {
  // One batch (one durable write) per hive, so large tables stay fast.
  for (int root : {0, 1}) {
    std::string failed;
    const reg::Status status = reg::RunBatch(static_cast<reg::Root>(root), [&](reg::Batch& batch) {
      for (const HiveRow& row : rows) {
        if (row.root != root) continue;
        reg::Key key;
        // Every row first creates its key; a text or dword row then sets its value in that key.
        reg::Status st = batch.CreateKey(Wide(row.key).c_str(), reg::View::kDefault, &key);
        if (st == reg::kSuccess && row.kind == HiveRow::kText) {
          const platform::wstring text = Wide(row.text);
          st = batch.SetValue(key, Wide(row.name).c_str(), reg::kSz, text.c_str(),
                              static_cast<std::uint32_t>((text.size() + 1) * 2));
        } else if (st == reg::kSuccess && row.kind == HiveRow::kDword) {
          st = batch.SetValue(key, Wide(row.name).c_str(), reg::kDword, &row.dword, 4);
        }
        if (st != reg::kSuccess) {
          // The first failing row ends its batch, and its key : name goes into the exception.
          failed = row.key + " : " + row.name;
          return st;
        }
      }
      return reg::kSuccess;
    });
    if (status != reg::kSuccess) {
      throw std::runtime_error("hive row " + failed + " failed with " + std::to_string(status));
    }
  }
}

std::string DumpHive(int root, const std::string& under) {
  reg::Key key;
  const platform::wstring path = Wide(under);
  if (reg::OpenKey(static_cast<reg::Root>(root), path.c_str(), reg::View::kDefault, &key) !=
      reg::kSuccess) {
    // A key that cannot be opened dumps as empty text, the same as a hive with no keys or values.
    return "";
  }
  std::vector<std::string> lines;
  DumpKey(key, under, &lines);
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace dbmkit
