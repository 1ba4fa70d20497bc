/*
 * Builds one row per window kind, sampled at kWindowTablePoints points, normalised to sum two and
 * rounded to six decimals, and hands out rows by kind. The first WindowTableRow call builds the
 * whole table under std::call_once, so concurrent first callers wait for that single build and
 * later calls only index the finished array.
 */
#include "render/window_table.h"

#include <cmath>
#include <memory>
#include <mutex>

#include "render/window_functions.h"

namespace doz_render {
namespace {

constexpr int kRows = kWindowKindCount;

void RoundToSixDecimals(float* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    values[i] = static_cast<float>(std::round(static_cast<double>(values[i]) * 1e6) / 1e6);
  }
}

// Row 10: the 4-term Blackman-Harris window with the table's own coefficients.
constexpr float kRowTenCoefficients[4] = {0.40217f, -0.49703f, 0.09892f, -0.00188f};

std::unique_ptr<float[]> BuildTable() {
  auto table = std::make_unique<float[]>(static_cast<size_t>(kRows) * kWindowTablePoints);
  for (int kind = 0; kind < kRows; ++kind) {
    float* row = table.get() + static_cast<size_t>(kind) * kWindowTablePoints;
    if (kind == 12) continue;  // kind 12 never samples the table; its row stays zero
    if (kind == 10) {
      CosineSum(kRowTenCoefficients, kWindowTablePoints, row);
    } else {
      ComputeRawWindow(static_cast<uint8_t>(kind), kWindowTablePoints, row);
    }
    NormaliseToSumTwo(row, kWindowTablePoints);
    // Rounding comes after normalisation, so a row sums to two only to within that rounding.
    RoundToSixDecimals(row, kWindowTablePoints);
  }
  return table;
}

}  // namespace

const float* WindowTableRow(uint8_t kind) {
  static std::once_flag once;
  static std::unique_ptr<float[]> table;
  std::call_once(once, [] { table = BuildTable(); });
  // Kinds at or past kRows read row 8, the default shape.
  const int row = kind < kRows ? kind : 8;
  return table.get() + static_cast<size_t>(row) * kWindowTablePoints;
}

}  // namespace doz_render
