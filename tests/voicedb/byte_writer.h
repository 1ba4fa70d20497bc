// An independent little-endian byte writer for building expected file bytes in tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace voicedbtest {

class ByteWriter {
 public:
  ByteWriter& U8(std::uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
  }
  ByteWriter& U16(std::uint16_t v) { return Le(v, 2); }
  ByteWriter& U32(std::uint32_t v) { return Le(v, 4); }
  ByteWriter& U64(std::uint64_t v) { return Le(v, 8); }
  ByteWriter& F32(float v) {
    std::uint32_t raw;
    std::memcpy(&raw, &v, 4);
    return U32(raw);
  }
  ByteWriter& F64(double v) {
    std::uint64_t raw;
    std::memcpy(&raw, &v, 8);
    return U64(raw);
  }
  // Four id characters in reading order.
  ByteWriter& Id(const char* id) {
    bytes_.append(id, 4);
    return *this;
  }
  // u32 length and the bytes, no terminator.
  ByteWriter& Str(const std::string& s) {
    U32(static_cast<std::uint32_t>(s.size()));
    bytes_ += s;
    return *this;
  }
  ByteWriter& Raw(const std::string& s) {
    bytes_ += s;
    return *this;
  }
  ByteWriter& Fixed(const std::string& s, std::size_t width) {
    std::string field(width, '\0');
    std::memcpy(field.data(), s.data(), std::min(s.size(), width));
    bytes_ += field;
    return *this;
  }
  std::size_t Pos() const { return bytes_.size(); }
  void PatchU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  ByteWriter& Le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  std::string bytes_;
};

// Reads a little-endian u32 at a byte offset of a string.
inline std::uint32_t LoadU32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

}  // namespace voicedbtest
