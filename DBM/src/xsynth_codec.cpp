/*
 * Turns an encoded X-SYNTH subkey name into three text fields. The name is Base64-decoded and
 * unscrambled with a rolling XOR key. The result is then checked for a magic first byte and a
 * trailing one-byte checksum, split at exactly two zero bytes, and each field is converted from
 * UTF-8 to UTF-16. Malformed input at any step makes the call return false, and fields filled
 * before that step are not reset.
 */
#include "dbm/xsynth_codec.h"

#include "platform/utf.h"

namespace Osmira4 {

namespace {

// Standard Base64 alphabet; '=' padding and every other character give -1.
int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string DecodeBase64(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int digit = Base64Digit(c);
    // Decoding stops at the first character outside the alphabet, so padding ends the input, and
    // fewer than 8 leftover bits are dropped. For example, "TWE=" yields the bytes 'M' and 'a'.
    if (digit < 0) break;
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

bool UnscrambleXSynthBytes(std::string_view bytes, std::array<std::string, 3>* fields) {
  std::string plain;
  plain.reserve(bytes.size());
  std::uint8_t key = kXSynthKeySeed;
  for (char c : bytes) {
    const auto cipher = static_cast<std::uint8_t>(c);
    plain.push_back(static_cast<char>(cipher ^ key));
    // Each key step mixes in the cipher byte just read, so the key for any byte depends on every
    // byte before it.
    key = static_cast<std::uint8_t>(key * kXSynthKeyFactor + cipher + kXSynthKeyStep);
  }
  // Magic, two separators and the checksum at least.
  if (plain.size() < 4 || static_cast<std::uint8_t>(plain[0]) != kXSynthMagic) return false;
  std::uint8_t sum = 0;
  // The checksum is the byte sum, modulo 256, of every byte before the last, the magic byte
  // included.
  for (std::size_t i = 0; i + 1 < plain.size(); ++i) sum += static_cast<std::uint8_t>(plain[i]);
  if (sum != static_cast<std::uint8_t>(plain.back())) return false;
  // body drops the magic and the checksum. It must hold exactly two zero bytes, and the first two
  // fields must be non-empty; for example, a body of "a\0b\0" gives "a", "b" and an empty third
  // field.
  const std::string_view body = std::string_view(plain).substr(1, plain.size() - 2);
  const std::size_t first = body.find('\0');
  if (first == std::string_view::npos) return false;
  const std::size_t second = body.find('\0', first + 1);
  if (second == std::string_view::npos || body.find('\0', second + 1) != std::string_view::npos) {
    return false;
  }
  (*fields)[0] = std::string(body.substr(0, first));
  (*fields)[1] = std::string(body.substr(first + 1, second - first - 1));
  (*fields)[2] = std::string(body.substr(second + 1));
  return !(*fields)[0].empty() && !(*fields)[1].empty();
}

bool DecodeXSynthValue(std::string_view name, std::array<platform::wstring, 3>* fields) {
  std::array<std::string, 3> narrow;
  if (!UnscrambleXSynthBytes(DecodeBase64(name), &narrow)) return false;
  for (std::size_t i = 0; i < narrow.size(); ++i) {
    if (!platform::Utf8ToUtf16(narrow[i], &(*fields)[i])) return false;
  }
  return true;
}

}  // namespace Osmira4
