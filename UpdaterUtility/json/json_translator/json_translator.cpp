/*
 * Loads the encrypted settings in three steps: read_file reads the file, des_cbc_decrypt decrypts
 * the bytes, and picojson parses the plaintext after a bracket-depth pre-check. Each failing step
 * writes error_text_ and stops the load. value_ is replaced only when every step succeeds, so a
 * failed load keeps the previous value. The plaintext buffer is zeroed as soon as it has been
 * checked or parsed.
 */
#include "json_translator/json_translator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/format.hpp>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "json_translator/des_cbc.h"
#include "platform/utf.h"
#include "updater_utility/message_box.h"

namespace updater_utility {
namespace {
// Longest parser message kept in error_text_ before it is cut and "..." is appended.
constexpr std::size_t kMaxParseErrorBytes = 160;

// True when the arrays and objects of a JSON text nest deeper than limit (brackets inside
// strings do not count). The parser recurses once per level, so the depth is checked first.
bool NestsDeeperThan(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that \" inside a string does not end it.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      // With limit 64, the 65th unclosed '[' or '{' returns true without scanning the rest.
      if (++depth > limit) return true;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::string json_translator::error_text(const std::string& message, int line,
                                        const std::string& source) {
  return (boost::format("%s : line %d : %s") % message % line % source).str();
}

bool json_translator::load(const std::string& path, const std::string& key, const std::string& iv) {
  const std::string cipher = read_file(path);
  // An empty but readable file also ends here, without setting a new error text.
  if (cipher.empty()) return false;
  std::string plain = des_cbc_decrypt(cipher, key, iv);
  // Wrong key or IV sizes, a bad ciphertext length, invalid padding and an empty plaintext all
  // arrive here as an empty result.
  if (plain.empty()) {
    error_text_ = error_text("encrypt failed.", __LINE__, __FILE__);
    return false;
  }
  if (NestsDeeperThan(plain, kMaxNestingDepth)) {
    std::memset(plain.data(), 0, plain.size());
    error_text_ = error_text("syntax error : arrays and objects nested deeper than " +
                                 std::to_string(kMaxNestingDepth) + " levels",
                             __LINE__, __FILE__);
    return false;
  }
  // The parse goes into a fresh value, so value_ is untouched if parsing fails.
  auto value = std::make_shared<picojson::value>();
  std::string parse_error;
  picojson::parse(*value, plain.begin(), plain.end(), &parse_error);
  // The plaintext is not kept longer than needed.
  std::memset(plain.data(), 0, plain.size());
  if (!parse_error.empty()) {
    // The parser quotes the rest of the line after the error; a long line is cut so the
    // log keeps one readable line.
    if (parse_error.size() > kMaxParseErrorBytes) {
      // Keeps the part of the first 160 bytes that Utf8ValidPrefix accepts, and then appends
      // "...".
      parse_error.resize(platform::Utf8ValidPrefix(std::string_view(parse_error).substr(0, kMaxParseErrorBytes)));
      parse_error += "...";
    }
    error_text_ = parse_error;
    return false;
  }
  value_ = std::move(value);
  return true;
}

std::string json_translator::read_file(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file leaves error_text_ as it was.
    if (errno != ENOENT) error_text_ = error_text(std::strerror(errno), __LINE__, __FILE__);
    return {};
  }
  if (!S_ISREG(st.st_mode)) {
    error_text_ = error_text("not a regular file", __LINE__, __FILE__);
    return {};
  }
  // O_NONBLOCK keeps the open from waiting if the path has become a FIFO since the stat. The fstat
  // below checks the opened file itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error_text_ = error_text("INVALID HANDLE VALUE", __LINE__, __FILE__);
    show_box({platform::Utf8ToUtf16Lenient(error_text_), u"ERROR", box_icon::error});
    return {};
  }
  std::string bytes;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_text_ = error_text("not a regular file", __LINE__, __FILE__);
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    error_text_ = error_text("file too large", __LINE__, __FILE__);
  } else {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A file that shrank between fstat and read, or a read error, gives a short count and
    // therefore an empty result.
    if (got != bytes.size()) {
      error_text_ = error_text("read failed", __LINE__, __FILE__);
      bytes.clear();
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace updater_utility
