// What every fake module shares: its configuration and its call log.
//
// A fake named <name>.so reads "<name>.cfg" from its own folder (one "key=value" per line,
// read again at each call, so a test may change it between calls) and appends one line
// per call it receives to "<name>.log" in the same folder. When the environment variable
// FAKE_ORDER_LOG names a file, every fake also appends "<name>: load", "<name>: unload" and
// "<name>: <call line>" there, in the order they happen across modules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wide.h"

namespace fake {

// All values of a key, in file order.
std::vector<std::string> ConfigValues(const std::string& key);
// The last value of a key, or `fallback`.
std::string ConfigString(const std::string& key, const std::string& fallback = "");
// The last value of a key as an integer (decimal, or hexadecimal with 0x), or `fallback`.
std::int64_t ConfigInt(const std::string& key, std::int64_t fallback);

// Appends one line to the log.
void Log(const std::string& line);

// UTF-16 <-> UTF-8 for logs and configuration.
std::string Narrow(const platform::wchar* text);
platform::wstring Wide(const std::string& text);

// Splits "a|b|c" at '|'.
std::vector<std::string> SplitFields(const std::string& text);

}  // namespace fake

// Exports of the fakes keep default visibility (the fakes build with hidden visibility).
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
