/*
 * Sizes and resets the candidate table. It uses one flat cell array, split into rows of `columns`
 * cells by one row-start pointer per row, plus per-row block and used counts. Resize reuses the
 * storage when the rows fit the row capacity and the kept cells suffice, and rebuilds otherwise.
 * ClearRowCounts empties rows without touching the cells, and Free releases everything and zeroes
 * the sizes.
 */
#include "sequencer/syn_unit_candidate_table.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

void SynUnitCandidateTable::Resize(std::int32_t rows, std::int32_t columns) {
  if (rows < 0 || columns < 0) throw std::length_error("candidate table: negative size");
  // The product is taken in 64 bits so that, for example, 65536 x 65536 is caught instead of
  // wrapping.
  const std::int64_t cells = std::int64_t{rows} * columns;
  if (cells > std::numeric_limits<std::int32_t>::max()) throw std::length_error("candidate table: too many cells");
  // On first use (no row array yet) or with more rows than allocated, all storage is remade with
  // default-constructed cells.
  if (rows > rowCapacity_ || !rowStarts_) {
    Free();
    try {
      cells_.reset(new SynUnitCandidate[static_cast<std::size_t>(cells)]);
      cellCount_ = static_cast<std::uint32_t>(cells);
      // Each per-row array gets rows + 1 entries.
      blockCounts_.reset(new std::uint32_t[static_cast<std::size_t>(rows) + 1]);
      rowStarts_.reset(new SynUnitCandidate*[static_cast<std::size_t>(rows) + 1]);
      usedCounts_.reset(new std::uint32_t[static_cast<std::size_t>(rows) + 1]);
    } catch (...) {
      Free();
      throw;
    }
    rowCapacity_ = rows;
  } else if (cells > static_cast<std::int64_t>(cellCount_)) {
    // More columns than the kept cells hold: rebuild rather than point past the cells.
    rowCapacity_ = 0;
    Resize(rows, columns);
    return;
  }
  columns_ = columns;
  for (std::int32_t r = 0; r < rows; ++r) {
    blockCounts_[r] = 1;
    // Rows are packed back to back: row r starts at cell r x columns, so row 2 of a 5-column table
    // starts at cell 10.
    rowStarts_[r] = cells_.get() + std::int64_t{r} * columns;
    usedCounts_[r] = 0;
  }
  rows_ = rows;
}

void SynUnitCandidateTable::ClearRowCounts() {
  for (std::int32_t r = 0; r < rows_; ++r) usedCounts_[r] = 0;
}

void SynUnitCandidateTable::Free() {
  cells_.reset();
  blockCounts_.reset();
  rowStarts_.reset();
  usedCounts_.reset();
  cellCount_ = 0;
  rowCapacity_ = 0;
  columns_ = 0;
  rows_ = 0;
}
