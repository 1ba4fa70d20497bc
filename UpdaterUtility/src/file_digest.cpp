/*
 * Hashes the descriptor's remaining bytes in 8192-byte blocks with Crypto++ SHA-256 and formats
 * the 32-byte digest as hexadecimal.
 */
#include "updater_utility/file_digest.h"

#include <unistd.h>

#include <cerrno>
#include <cryptopp/sha.h>

namespace updater_utility {

std::optional<std::string> sha256_hex_of_fd(int fd) {
  CryptoPP::SHA256 hash;
  unsigned char block[8192];
  while (true) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0) {
      // An interrupted read is retried. Any other read error abandons the digest.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    hash.Update(block, static_cast<std::size_t>(got));
  }
  unsigned char digest[CryptoPP::SHA256::DIGESTSIZE];
  hash.Final(digest);
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : digest) {
    // The high nibble is written first, so the byte 0xa5 becomes "a5".
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace updater_utility
