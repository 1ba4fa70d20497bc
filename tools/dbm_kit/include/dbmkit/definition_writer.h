// Writes definition text files the way an installer prepares them: every byte above 32
// XORed with the system's scrambling mask. Bytes that would scramble into 32 or less (and
// so would not read back) are refused.
#pragma once

#include <string>

namespace dbmkit {

// The scrambled form of `text`; false (and *error set) when a byte would not read back.
bool ScrambleDefinitionText(const std::string& text, std::string* out, std::string* error);

// Writes `text` (UTF-8, line ends as given) scrambled to `path`; throws std::runtime_error
// for a byte that would not read back or a file that cannot be written.
void WriteDefinitionFile(const std::string& path, const std::string& text);

// Writes plain bytes (vibrato preset files are not scrambled).
void WritePlainFile(const std::string& path, const std::string& bytes);

}  // namespace dbmkit
