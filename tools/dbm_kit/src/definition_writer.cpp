/*
 * Turns definition text into the scrambled bytes an installer writes, and also writes plain files
 * for data that is not scrambled. WriteDefinitionFile scrambles the whole text in memory first, so
 * a refused byte throws before the file is opened or truncated.
 */
#include "dbmkit/definition_writer.h"

#include <fstream>
#include <stdexcept>

#include "dbm/definition_text.h"

namespace dbmkit {

bool ScrambleDefinitionText(const std::string& text, std::string* out, std::string* error) {
  out->clear();
  out->reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Bytes at or below the limit, such as line ends and spaces, are stored unchanged.
    if (byte <= Osmira4::kDefinitionScrambleLimit) {
      out->push_back(static_cast<char>(byte));
      continue;
    }
    const auto stored = static_cast<unsigned char>(byte ^ Osmira4::kDefinitionScrambleMask);
    if (stored <= Osmira4::kDefinitionScrambleLimit) {
      if (error) *error = "byte " + std::to_string(byte) + " at offset " + std::to_string(i) +
                          " would not read back";
      return false;
    }
    out->push_back(static_cast<char>(stored));
  }
  return true;
}

void WritePlainFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked once after the write: a failed open leaves the stream failed, so this catches both an
  // unopenable path and a failed write.
  if (!file) throw std::runtime_error("cannot write " + path);
}

void WriteDefinitionFile(const std::string& path, const std::string& text) {
  std::string scrambled, error;
  if (!ScrambleDefinitionText(text, &scrambled, &error)) {
    throw std::runtime_error(path + ": " + error);
  }
  WritePlainFile(path, scrambled);
}

}  // namespace dbmkit
