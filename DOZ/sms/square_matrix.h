// CSquareMatrix: a small n x n matrix of f32 (row-major, owned) with a recursive
// single-precision determinant, used to solve 3 x 3 systems by Cramer's rule; and the
// LU routines of the same family (Crout's method with implicit partial pivoting).
// Nothing throws; out-of-range accesses are refused. Not thread-safe per object.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CSquareMatrix {
 public:
  explicit CSquareMatrix(std::int32_t n);  // n x n zeros (n < 0 counts as 0)
  ~CSquareMatrix();
  CSquareMatrix(const CSquareMatrix&) = delete;
  CSquareMatrix& operator=(const CSquareMatrix&) = delete;

  std::int32_t Size() const { return n_; }
  // 1 when row or column lies outside 0..n-1, else 0.
  std::int32_t Set(std::int32_t row, std::int32_t column, float value);
  std::int32_t Get(std::int32_t row, std::int32_t column, float* out) const;
  // Expansion along the first column; rows whose first element is exactly 0 are skipped.
  float Determinant() const;
  // A copy as n separately allocated rows (empty for n = 0).
  std::vector<std::unique_ptr<float[]>> Rows() const;

 private:
  std::int32_t n_;
  std::unique_ptr<float[]> elements_;
};

// a d - b c.
float Determinant2(float a, float b, float c, float d);

// The determinant of an n x n row-major array (n <= 0 gives 0).
float DeterminantOf(const float* m, std::int32_t n);

// A float vector addressed lo..hi (element lo at index lo).
class OffsetVector {
 public:
  OffsetVector(std::int32_t lo, std::int32_t hi);  // empty when hi < lo
  float& operator[](std::int32_t i) { return values_[static_cast<std::size_t>(i - lo_)]; }
  const float& operator[](std::int32_t i) const { return values_[static_cast<std::size_t>(i - lo_)]; }
  std::int32_t lo() const { return lo_; }
  std::int32_t hi() const { return hi_; }

 private:
  std::int32_t lo_, hi_;
  std::vector<float> values_;
};

// LU decomposition in place of `a` (rows and columns 1..n, a[i][j] for i, j in 1..n; row
// and column 0 unused), pivot rows into index[1..n], parity +1/-1 into *parity. A zero
// pivot becomes 1e-20. Returns 0, or 1 for n < 1 or null arguments.
std::int32_t LUDecompose(float** a, std::int32_t n, std::int32_t* index, float* parity);
// Solves with the decomposed rows: b[1..n] in, the solution out in place.
void LUBackSubstitute(float** a, std::int32_t n, const std::int32_t* index, float* b);
