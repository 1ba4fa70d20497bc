// CCodebook "CODB": five vector-quantisation codebooks (0..4, selected in masks by bit b).
// Each has a vector length L, L per-component values and E code vectors of L values.
// Stored body, five times in order: u32 L; L f64 (L > 0); u32 E; E x L f64.
// One-dimensional codebooks are written (and left) sorted by value.
// Reading reuses the storage of the codebooks it replaces.
#pragma once

#include <cstdint>
#include <vector>

#include "voicedb/chunk.h"

class CCodebook : public CChunk {
 public:
  static constexpr int kBookCount = 5;
  static constexpr std::uint32_t kAllBooks = 31;

  CCodebook();
  ~CCodebook() override;
  std::uint32_t WriteBody(CChunkStream& stream) override;  // 1 without a file
  std::uint32_t ReadBody(CChunkStream& stream) override;   // 1 without a file
  // Codebook b gets L zeroed values and E code vectors of L values; 1 for b outside 0..4.
  std::uint32_t Allocate(std::int32_t book, std::int32_t length, std::int32_t entries);
  // Frees every codebook whose bit is set in the mask.
  void Free(std::uint32_t mask);

  std::int32_t GetVectorLength(int book) const { return books_[book].length; }
  std::int32_t GetEntryCount(int book) const { return books_[book].entries; }
  double* GetValues(int book) { return books_[book].values.data(); }
  const double* GetValues(int book) const { return books_[book].values.data(); }
  // Code vector e of codebook b (L values).
  double* GetEntry(int book, std::int32_t e) { return books_[book].codes.data() + static_cast<std::size_t>(e) * books_[book].length; }
  const double* GetEntry(int book, std::int32_t e) const {
    return books_[book].codes.data() + static_cast<std::size_t>(e) * books_[book].length;
  }

 private:
  struct Book {
    std::int32_t length = 0;
    std::vector<double> values;
    std::int32_t entries = 0;
    std::vector<double> codes;  // entries x length, entry after entry
  };
  Book books_[kBookCount];
};
