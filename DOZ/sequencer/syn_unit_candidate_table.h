// The unit candidate table of the score compiler: rows of candidate database units, each
// row holding block count x column count cells. Empty unless the score compiler uses it.
// Owned by the sequencer; not thread-safe.
#pragma once

#include <cstdint>
#include <memory>

#include "timeline/syn_unit_record.h"

struct SynUnitCandidate {
  SynUnitRecord unit;  // default: no source
  float values[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  std::int32_t index = -1;
  float score = -1.0f;
};

class SynUnitCandidateTable {
 public:
  SynUnitCandidateTable() = default;
  ~SynUnitCandidateTable() { Free(); }
  SynUnitCandidateTable(const SynUnitCandidateTable&) = delete;
  SynUnitCandidateTable& operator=(const SynUnitCandidateTable&) = delete;

  // Sizes the table for `rows` rows of `columns` cells (both at least 0). When the rows
  // exceed the row capacity the cells are rebuilt (all unset); otherwise the cells are kept
  // and only the row layout is recomputed. Block counts 1, used counts 0. Throws
  // std::bad_alloc (the table is then freed); a negative argument or a cell count beyond
  // the i32 range throws std::length_error without changing anything.
  void Resize(std::int32_t rows, std::int32_t columns);
  // Every row's used count := 0.
  void ClearRowCounts();
  // Destroys the cells, frees the per-row arrays, zeroes the counts.
  void Free();

  std::uint32_t cellCount() const { return cellCount_; }
  std::int32_t rowCapacity() const { return rowCapacity_; }
  std::int32_t columns() const { return columns_; }
  std::int32_t rows() const { return rows_; }
  std::uint32_t blockCount(std::int32_t row) const { return blockCounts_[row]; }
  std::uint32_t usedCount(std::int32_t row) const { return usedCounts_[row]; }
  std::uint32_t& usedCountRef(std::int32_t row) { return usedCounts_[row]; }
  // The first cell of a row (0 <= row < rows()).
  SynUnitCandidate* Row(std::int32_t row) const { return rowStarts_[row]; }

 private:
  std::unique_ptr<SynUnitCandidate[]> cells_;
  std::uint32_t cellCount_ = 0;
  std::int32_t rowCapacity_ = 0;
  std::int32_t columns_ = 0;
  std::unique_ptr<std::uint32_t[]> blockCounts_;
  std::unique_ptr<SynUnitCandidate*[]> rowStarts_;
  std::int32_t rows_ = 0;
  std::unique_ptr<std::uint32_t[]> usedCounts_;
};
