// The output rate converter's configuration: revision and quality, read from the optional
// file "resampling_conf.ini" (section "Resampling", keys "revision" and "quality") in the
// folder named by ROOT_PATH under SOFTWARE\Wow6432Node\CANTAVIS3\COMMON on the local
// machine. Reads the registry and one file; no lock of its own; any thread.
#pragma once

#include <cstdint>
#include <string>

struct ResampleConfig {
  std::uint32_t revision = 2;  // 0..2
  std::uint32_t quality = 0;   // 0..2; read only with revision 2
};

// The file's path from the registry value; empty when the value is missing, empty or
// does not fit the 260-byte value buffer (259 bytes of UTF-8 and the terminator).
std::string ResampleConfigPath();

// Reads the configuration. A missing value, file or key keeps the default (revision 2,
// quality 0); a text that is no number counts as 0; numbers are clamped to 0..2.
ResampleConfig ReadResampleConfig();
// The same from a given file (no registry access).
ResampleConfig ReadResampleConfigFile(const std::string& path);
