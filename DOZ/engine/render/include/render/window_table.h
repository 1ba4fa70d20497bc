// The precomputed window table: 13 rows of 10,001 values, row r for window kind r.
// Rows 0 .. 9 and 11 hold the window of that kind; row 10 holds the 4-term
// Blackman-Harris window 0.40217 - 0.49703 cos x + 0.09892 cos 2x - 0.00188 cos 3x; each
// row is normalised to sum 2 and rounded to six decimal places; row 12 is all zero.
// Built once per process on first use (thread-safe), read-only afterwards.
#pragma once

#include <cstdint>

namespace doz_render {

// Row `kind` (0 .. 12) of the table: kWindowTablePoints values. Builds the table on the
// first call; later calls neither lock nor allocate.
const float* WindowTableRow(uint8_t kind);

}  // namespace doz_render
