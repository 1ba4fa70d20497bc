// A reader of synthesis dump files written from the file layout alone (not from the
// writer's structs), for the tests that read a dump back.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dumptest {

// The file as read back: the header, then each unit record with its frame records.
struct DumpImage {
  std::string magic;
  std::uint32_t version = 0;
  std::int32_t units = 0, frames = 0;
  struct Unit {
    std::int32_t first, count;
    std::string name;
    float pitchKey;
    std::int32_t regionIndex;
    float stretch;
    std::vector<std::vector<float>> frames;  // 6 floats each
  };
  std::vector<Unit> records;
  std::size_t bytes = 0;
};

inline std::uint32_t U32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<std::uint8_t>(b[at + i])} << (8 * i);
  return v;
}
inline float F32(const std::string& b, std::size_t at) {
  const std::uint32_t u = U32(b, at);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

inline DumpImage ReadDump(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DumpImage d;
  d.bytes = b.size();
  if (b.size() < 56) return d;
  d.magic = b.substr(0, 4);
  d.version = U32(b, 4);
  d.units = static_cast<std::int32_t>(U32(b, 8));
  d.frames = static_cast<std::int32_t>(U32(b, 12));
  std::size_t at = 56;
  for (std::int32_t u = 0; u < d.units && at + 2321 <= b.size(); ++u) {
    DumpImage::Unit r;
    r.first = static_cast<std::int32_t>(U32(b, at));
    r.count = static_cast<std::int32_t>(U32(b, at + 4));
    r.name = std::string(b.c_str() + at + 16);
    r.pitchKey = F32(b, at + 80);
    r.regionIndex = static_cast<std::int32_t>(U32(b, at + 100));
    r.stretch = F32(b, at + 2293);
    at += 2321;
    for (std::int32_t f = 0; f < r.count && at + 24 <= b.size(); ++f, at += 24) {
      std::vector<float> v;
      for (int k = 0; k < 6; ++k) v.push_back(F32(b, at + 4 * k));
      r.frames.push_back(v);
    }
    d.records.push_back(r);
  }
  return d;
}

}  // namespace dumptest
