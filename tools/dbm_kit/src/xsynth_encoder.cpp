/*
 * Builds a subkey name from three text fields. A magic byte and the fields are joined with NUL
 * separators, followed by an 8-bit byte sum. The result is XOR-scrambled with a running key and
 * then Base64-encoded with padding. EncodeXSynthSubkeyName chains ScrambleXSynthFields into
 * EncodeBase64; the output depends only on the three fields and the three Osmira4 constants.
 */
#include "dbmkit/xsynth_encoder.h"

#include <cstdint>

#include "dbm/xsynth_codec.h"

namespace dbmkit {

std::string EncodeBase64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Each full 3-byte group becomes four 6-bit indices; e.g. 0x4D 0x61 0x6E gives v = 0x4D616E,
  // indices 19, 22, 5, 46, "TWFu".
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) |
                            std::uint8_t(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two leftover bytes are zero-filled into v, and '=' stands for each missing character,
  // so 4 input bytes give 8 characters ending in "==".
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string ScrambleXSynthFields(const std::string& member, const std::string& group,
                                 const std::string& third) {
  std::string plain;
  plain += static_cast<char>(Osmira4::kXSynthMagic);
  plain += member;
  // The NUL separators keep the field boundaries, so "ab" and "c" scramble differently from "a"
  // and "bc".
  plain += '\0';
  plain += group;
  plain += '\0';
  plain += third;
  // The sum wraps modulo 256 and is appended before scrambling, so it is scrambled too.
  std::uint8_t sum = 0;
  for (char c : plain) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  plain += static_cast<char>(sum);
  std::string cipher;
  std::uint8_t key = Osmira4::kXSynthKeySeed;
  for (char c : plain) {
    const auto out = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) ^ key);
    cipher += static_cast<char>(out);
    // The next key mixes the previous key with the cipher byte just written, so each byte's key
    // depends on every earlier cipher byte.
    key = static_cast<std::uint8_t>(key * Osmira4::kXSynthKeyFactor + out +
                                    Osmira4::kXSynthKeyStep);
  }
  return cipher;
}

std::string EncodeXSynthSubkeyName(const std::string& member, const std::string& group,
                                   const std::string& third) {
  return EncodeBase64(ScrambleXSynthFields(member, group, third));
}

}  // namespace dbmkit
