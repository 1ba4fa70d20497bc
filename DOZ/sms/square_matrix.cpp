/*
 * Provides a row-major float matrix with bounds-checked access and a cofactor determinant, plus
 * 1-based LU decomposition and back substitution on arrays of row pointers. Determinant hands the
 * owned elements to DeterminantOf, which recurses on minors one size smaller. LUBackSubstitute
 * needs the a and index that LUDecompose produced for the same n. A failed allocation leaves a 0 x
 * 0 matrix whose accesses are refused.
 */
#include "sms/square_matrix.h"

#include <cmath>
#include <cstring>
#include <new>

// The trailing () zero-fills the elements; on allocation failure n_ drops to 0, so Set and Get
// refuse and Determinant returns 0.
CSquareMatrix::CSquareMatrix(std::int32_t n) : n_(n < 0 ? 0 : n) {
  if (n_ > 0) elements_.reset(new (std::nothrow) float[static_cast<std::size_t>(n_) * n_]());
  if (!elements_) n_ = 0;
}

CSquareMatrix::~CSquareMatrix() = default;

std::int32_t CSquareMatrix::Set(std::int32_t row, std::int32_t column, float value) {
  if (row < 0 || row >= n_ || column < 0 || column >= n_) return 1;
  elements_[static_cast<std::size_t>(row) * n_ + column] = value;
  return 0;
}

std::int32_t CSquareMatrix::Get(std::int32_t row, std::int32_t column, float* out) const {
  if (row < 0 || row >= n_ || column < 0 || column >= n_) return 1;
  if (out) *out = elements_[static_cast<std::size_t>(row) * n_ + column];
  return 0;
}

float Determinant2(float a, float b, float c, float d) { return a * d - b * c; }

// Cofactor expansion along column 0, whose cost grows factorially with n. The minor for row r
// takes every other row and columns 1..n-1, and its sign alternates with r. Each recursion level
// allocates its own minor buffer.
float DeterminantOf(const float* m, std::int32_t n) {
  if (n < 1 || m == nullptr) return 0.0f;
  if (n == 1) return m[0];
  if (n == 2) return Determinant2(m[0], m[1], m[2], m[3]);
  std::vector<float> minor(static_cast<std::size_t>(n - 1) * (n - 1));
  float sum = 0.0f;
  for (std::int32_t r = 0; r < n; ++r) {
    const float first = m[static_cast<std::size_t>(r) * n];
    if (first == 0.0f) continue;  // NaN is not 0 and takes part
    std::size_t k = 0;
    for (std::int32_t i = 0; i < n; ++i) {
      if (i == r) continue;
      for (std::int32_t j = 1; j < n; ++j) minor[k++] = m[static_cast<std::size_t>(i) * n + j];
    }
    const float term = first * DeterminantOf(minor.data(), n - 1);
    sum += (r % 2 == 0) ? term : -term;
  }
  return sum;
}

float CSquareMatrix::Determinant() const { return DeterminantOf(elements_.get(), n_); }

std::vector<std::unique_ptr<float[]>> CSquareMatrix::Rows() const {
  std::vector<std::unique_ptr<float[]>> rows;
  for (std::int32_t i = 0; i < n_; ++i) {
    rows.emplace_back(new float[static_cast<std::size_t>(n_)]);
    std::memcpy(rows.back().get(), elements_.get() + static_cast<std::size_t>(i) * n_, sizeof(float) * n_);
  }
  return rows;
}

OffsetVector::OffsetVector(std::int32_t lo, std::int32_t hi) : lo_(lo), hi_(hi) {
  // The size is computed in 64 bits so hi - lo + 1 cannot overflow; lo = -2, hi = 2 gives 5
  // elements.
  if (hi >= lo) values_.assign(static_cast<std::size_t>(static_cast<std::int64_t>(hi) - lo + 1), 0.0f);
}

// Each row's scale is 1 / its largest magnitude, so pivots are compared relative to their rows.
// For each column j, rows above j get their U entries and rows from j down get candidate sums; the
// best scaled sum becomes the pivot row and the entries below it are divided by it. Afterwards a
// holds U on and above the diagonal and L below, with L's unit diagonal implied.
std::int32_t LUDecompose(float** a, std::int32_t n, std::int32_t* index, float* parity) {
  if (a == nullptr || index == nullptr || parity == nullptr || n < 1) return 1;
  constexpr float kTiny = 1.0e-20f;
  std::vector<float> scale(static_cast<std::size_t>(n) + 1);
  *parity = 1.0f;
  for (std::int32_t i = 1; i <= n; ++i) {
    float largest = 0.0f;
    for (std::int32_t j = 1; j <= n; ++j) largest = std::fmax(largest, std::fabs(a[i][j]));
    scale[i] = largest == 0.0f ? 1.0f : 1.0f / largest;  // a zero row keeps scale 1
  }
  for (std::int32_t j = 1; j <= n; ++j) {
    for (std::int32_t i = 1; i < j; ++i) {
      float sum = a[i][j];
      for (std::int32_t k = 1; k < i; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
    }
    float best = 0.0f;
    std::int32_t pivot = j;
    for (std::int32_t i = j; i <= n; ++i) {
      float sum = a[i][j];
      for (std::int32_t k = 1; k < j; ++k) sum -= a[i][k] * a[k][j];
      a[i][j] = sum;
      const float merit = scale[i] * std::fabs(sum);
      if (merit >= best) {  // the later row wins a tie
        best = merit;
        pivot = i;
      }
    }
    if (pivot != j) {
      for (std::int32_t k = 1; k <= n; ++k) std::swap(a[pivot][k], a[j][k]);
      *parity = -*parity;
      // Row pivot now holds the former row j, so it takes that row's scale; scale[j] itself is not
      // read again.
      scale[pivot] = scale[j];
    }
    index[j] = pivot;
    // A zero pivot becomes 1e-20, so a singular matrix yields huge values rather than a division
    // by zero.
    if (a[j][j] == 0.0f) a[j][j] = kTiny;
    if (j != n) {
      const float inverse = 1.0f / a[j][j];
      for (std::int32_t i = j + 1; i <= n; ++i) a[i][j] *= inverse;
    }
  }
  return 0;
}

// Forward pass applies the row swaps in index order while solving L, then the backward pass solves
// U. `first` marks the first nonzero entry, so leading zeros skip the inner sums.
void LUBackSubstitute(float** a, std::int32_t n, const std::int32_t* index, float* b) {
  if (a == nullptr || index == nullptr || b == nullptr || n < 1) return;
  std::int32_t first = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t p = index[i];
    float sum = b[p];
    b[p] = b[i];
    if (first != 0) {
      for (std::int32_t j = first; j < i; ++j) sum -= a[i][j] * b[j];
    } else if (sum != 0.0f) {
      first = i;
    }
    b[i] = sum;
  }
  for (std::int32_t i = n; i >= 1; --i) {
    float sum = b[i];
    for (std::int32_t j = i + 1; j <= n; ++j) sum -= a[i][j] * b[j];
    b[i] = sum / a[i][i];
  }
}
