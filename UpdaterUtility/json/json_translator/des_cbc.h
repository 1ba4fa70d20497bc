// DES in CBC mode with PKCS #5 padding (Crypto++), as the settings file is encrypted.
// Thread safety: pure function.
#pragma once

#include <string>
#include <string_view>

namespace updater_utility {

// The plaintext with its padding removed, or an empty result when the key or the
// initialisation vector is not exactly 8 bytes, the ciphertext is not a whole number of
// 8-byte blocks (or is empty), or the padding is invalid. The key schedule and working
// buffers are wiped when released.
std::string des_cbc_decrypt(std::string_view ciphertext, std::string_view key, std::string_view iv);

}  // namespace updater_utility
