// What the reference host looked at when the runtime did not start: the runtime's own
// message says what failed ("Invalid environment."), these lines say where the host
// looked: the registry file, the runtime folder it names, and the voice libraries it lists;
// for a user dictionary module that did not start, the per-user folder it could not make
// and why.
// Read from the registry the platform layer selects; plain functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Lines that name what a start-up that ended with `code` looked at; empty for a code
// whose cause lies elsewhere.
std::vector<std::string> DescribeStartupFailure(std::uint32_t code);

}  // namespace host
