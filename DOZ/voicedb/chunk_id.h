// Four-character chunk ids. A chunk id is stored as a u32 whose low byte is the first
// character, so a little-endian file shows the characters in reading order.
#pragma once

#include <cstdint>
#include <string>

constexpr std::uint32_t MakeChunkId(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24);
}

// The four characters of an id (for messages and tests).
inline std::string ChunkIdText(std::uint32_t id) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((id >> (8 * i)) & 0xFF);
  return text;
}

// Status codes of chunk operations (u32; 0 success).
inline constexpr std::uint32_t kChunkOk = 0;
inline constexpr std::uint32_t kChunkNoFile = 1;       // stream without a file, file not opened
inline constexpr std::uint32_t kChunkOutOfRange = 2;   // index outside the children
inline constexpr std::uint32_t kChunkBadData = 3;      // truncated or inconsistent stored data
