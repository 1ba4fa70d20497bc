// SHA-256 of a file's bytes, for the allow-list of programs the updater may run.
// Thread safety: pure functions, any thread.
#pragma once

#include <optional>
#include <string>

namespace updater_utility {

// The digest as 64 lower-case hexadecimal digits of everything readable from fd (read from
// its current position to the end); nothing on a read error.
std::optional<std::string> sha256_hex_of_fd(int fd);

}  // namespace updater_utility
