// The settings reader: reads a file, decrypts it (DES-CBC), parses the plaintext as JSON.
//
// Error texts are made by error_text() as "<message> : line <n> : <source>", where n and
// source are the line and file of this reader's source at which the failure is detected;
// a JSON syntax error gives the parser's own message ("syntax error at line N near: ..."),
// except nesting deeper than kMaxNestingDepth, which is found before parsing and reported
// through error_text().
//
// Ownership and threads: one reader per load, on the caller's thread; value() is shared
// with the caller.
#pragma once

#include <memory>
#include <string>

#include <picojson.h>

namespace updater_utility {

class json_translator {
 public:
  // Reads, decrypts and parses; false with last_error_text() set on failure (a missing file
  // fails with an empty error text).
  bool load(const std::string& path, const std::string& key, const std::string& iv);

  // The whole file, or an empty text on failure. A file that does not exist gives an empty
  // text and no error text; a file that is not a regular file, cannot be opened or read,
  // or is larger than kMaxFileBytes sets the error text; one that cannot be opened also
  // shows an "ERROR" box with "INVALID HANDLE VALUE".
  std::string read_file(const std::string& path);

  static std::string error_text(const std::string& message, int line, const std::string& source);

  const std::string& last_error_text() const { return error_text_; }
  const std::shared_ptr<picojson::value>& value() const { return value_; }

  // A settings file is a few kilobytes; anything above this is refused before reading.
  static constexpr std::size_t kMaxFileBytes = 4u << 20;
  // The settings nest two levels; a text whose arrays and objects nest deeper than this is
  // refused as a syntax error before it is parsed.
  static constexpr std::size_t kMaxNestingDepth = 64;

 private:
  std::string error_text_;
  std::shared_ptr<picojson::value> value_;
};

}  // namespace updater_utility
