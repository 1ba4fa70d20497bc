// Decoding of cross-synthesis subkey names.
//
// Each subkey name under the X-SYNTH key is Base64 text (RFC 4648 standard alphabet) of a
// scrambled byte string. Unscrambled, the string is
//     kXSynthMagic, member id, 0x00, group name, 0x00, third field, checksum
// with the three fields in UTF-8 and the checksum the sum (mod 256) of every byte before
// it. The scramble is a byte-wise cipher with feedback:
//     key(0) = kXSynthKeySeed
//     cipher(i) = plain(i) XOR key(i)
//     key(i+1) = (key(i) * kXSynthKeyFactor + cipher(i) + kXSynthKeyStep) mod 256
// so a scrambler and this unscrambler share only these constants.
// Thread safety: pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/wide.h"

namespace Osmira4 {

inline constexpr std::uint8_t kXSynthMagic = 0x58;
inline constexpr std::uint8_t kXSynthKeySeed = 0x6B;
inline constexpr std::uint8_t kXSynthKeyFactor = 29;
inline constexpr std::uint8_t kXSynthKeyStep = 0x35;

// Standard Base64 decoding: six bits per character of the alphabet A-Z a-z 0-9 + /;
// whole bytes are emitted as they complete; decoding stops at the first other character
// (the padding '=' included) and leftover bits are dropped.
std::string DecodeBase64(std::string_view text);

// The three fields of an unscrambled byte string (UTF-8), or false when the bytes are not
// a valid encoding: wrong magic or checksum, not exactly three fields, or an empty member
// id or group name.
bool UnscrambleXSynthBytes(std::string_view bytes, std::array<std::string, 3>* fields);

// A subkey name in UTF-8 -> (member id, group name, third field) as wide texts; false when
// the name does not decode or a field is not valid UTF-8.
bool DecodeXSynthValue(std::string_view name, std::array<platform::wstring, 3>* fields);

}  // namespace Osmira4
