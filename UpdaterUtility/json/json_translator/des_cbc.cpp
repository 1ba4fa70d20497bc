/*
 * Decrypts DES-CBC ciphertext through a Crypto++ filter chain with a CBC decryptor, a PKCS padding
 * filter and an array sink over a wiping buffer. Bad sizes are refused before any Crypto++ object
 * is made, and any Crypto++ exception, such as invalid padding, becomes an empty result.
 */
#include "json_translator/des_cbc.h"

#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/secblock.h>

namespace updater_utility {

std::string des_cbc_decrypt(std::string_view ciphertext, std::string_view key, std::string_view iv) {
  constexpr std::size_t kBlock = CryptoPP::DES::BLOCKSIZE;
  if (key.size() != CryptoPP::DES::DEFAULT_KEYLENGTH || iv.size() != kBlock) return {};
  if (ciphertext.empty() || ciphertext.size() % kBlock != 0) return {};
  try {
    CryptoPP::CBC_Mode<CryptoPP::DES>::Decryption decryption(
        reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(),
        reinterpret_cast<const CryptoPP::byte*>(iv.data()));
    // The plaintext is collected in a wiping buffer, and only the result leaves it.
    CryptoPP::SecByteBlock plain(ciphertext.size());
    // The filter takes ownership of the sink and deletes it. The raw pointer is read only while
    // the filter is alive.
    CryptoPP::ArraySink* sink = new CryptoPP::ArraySink(plain.data(), plain.size());
    CryptoPP::StreamTransformationFilter filter(
        decryption, sink, CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING);
    filter.Put(reinterpret_cast<const CryptoPP::byte*>(ciphertext.data()), ciphertext.size());
    filter.MessageEnd();
    // TotalPutLength counts the bytes left after the padding was stripped. For example, 16 bytes
    // of ciphertext ending in a full padding block give 8.
    const std::size_t size = static_cast<std::size_t>(sink->TotalPutLength());
    return std::string(reinterpret_cast<const char*>(plain.data()), size);
  } catch (const CryptoPP::Exception&) {
    return {};
  }
}

}  // namespace updater_utility
