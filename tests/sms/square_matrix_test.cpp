/*
 * Checks CSquareMatrix determinants and its bounds-checked Set/Get, then the free LU routines.
 * Those routines index from 1, so each test array carries an unused row and column 0. Set and Get
 * return 1 for an index outside the matrix and 0 otherwise. A refused Get leaves its output
 * unchanged. A zero pivot found by LUDecompose is replaced by 1e-20 rather than reported as a
 * failure.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sms/square_matrix.h"

namespace {

// Values are placed row-major: value k goes to row k / Size(), column k % Size(). For a 3×3 matrix
// the fifth value (k = 4) lands at (1, 1).
CSquareMatrix* Fill(CSquareMatrix& m, std::initializer_list<float> values) {
  int k = 0;
  for (float v : values) {
    m.Set(k / m.Size(), k % m.Size(), v);
    ++k;
  }
  return &m;
}

TEST(SquareMatrix, Determinants) {
  CSquareMatrix identity(3);
  Fill(identity, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  EXPECT_EQ(identity.Determinant(), 1.0f);
  CSquareMatrix zeroColumn(3);
  Fill(zeroColumn, {0, 1, 2, 0, 3, 4, 0, 5, 7});
  EXPECT_EQ(zeroColumn.Determinant(), 0.0f);
  CSquareMatrix m(3), swapped(3);
  Fill(m, {2, -1, 0, 1, 3, 2, 0, 1, 4});
  Fill(swapped, {1, 3, 2, 2, -1, 0, 0, 1, 4});
  // Expanding along the first row gives 2·(3·4 − 2·1) − (−1)·(1·4 − 2·0) = 20 + 4 = 24. The matrix
  // `swapped` exchanges the first two rows, so its sign flips.
  EXPECT_FLOAT_EQ(m.Determinant(), 24.0f);
  EXPECT_FLOAT_EQ(swapped.Determinant(), -24.0f);
  CSquareMatrix four(4);
  Fill(four, {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 2, 0, 0, 0, 0, 5});
  // The matrix is block-diagonal: det [[1,2],[3,4]] = −2, multiplied by 2·5, gives −20.
  EXPECT_FLOAT_EQ(four.Determinant(), -20.0f);
  EXPECT_EQ(CSquareMatrix(0).Determinant(), 0.0f);
  EXPECT_EQ(Determinant2(1, 2, 3, 4), -2.0f);
}

TEST(SquareMatrix, OutOfRangeAccessIsRefused) {
  CSquareMatrix m(2);
  EXPECT_EQ(m.Set(2, 0, 5.0f), 1);
  EXPECT_EQ(m.Set(-1, 0, 5.0f), 1);
  float v = 9.0f;
  EXPECT_EQ(m.Get(0, 2, &v), 1);
  EXPECT_EQ(v, 9.0f);
  EXPECT_EQ(m.Get(1, 1, &v), 0);
  EXPECT_EQ(v, 0.0f);
  auto rows = m.Rows();
  EXPECT_EQ(rows.size(), 2u);
}

TEST(SquareMatrix, LUSolvesAndSurvivesSingularInput) {
  // The 3×3 system sits in rows and columns 1..3, and b[0] is padding. The expected solution (1,
  // 1, 2) checks out: 2+1+2 = 5, 4−6 = −2, −2+7+4 = 9.
  float storage[4][4] = {{0, 0, 0, 0}, {0, 2, 1, 1}, {0, 4, -6, 0}, {0, -2, 7, 2}};
  float* a[4] = {storage[0], storage[1], storage[2], storage[3]};
  std::int32_t index[4] = {};
  float parity = 0.0f;
  ASSERT_EQ(LUDecompose(a, 3, index, &parity), 0);
  float b[4] = {0, 5, -2, 9};
  LUBackSubstitute(a, 3, index, b);
  EXPECT_NEAR(b[1], 1.0f, 1e-5);
  EXPECT_NEAR(b[2], 1.0f, 1e-5);
  EXPECT_NEAR(b[3], 2.0f, 1e-5);
  float singular[3][3] = {{0, 0, 0}, {0, 1, 2}, {0, 2, 4}};
  float* s[3] = {singular[0], singular[1], singular[2]};
  // Row 2 is twice row 1, so elimination leaves a zero pivot. Decomposition still returns 0 and
  // stores 1e-20 in its place.
  ASSERT_EQ(LUDecompose(s, 2, index, &parity), 0);
  EXPECT_EQ(s[2][2], 1e-20f);
  // The constructor's bounds are used directly as indices, so v[3]..v[5] are valid.
  OffsetVector v(3, 5);
  v[3] = 1.0f;
  v[5] = 2.0f;
  EXPECT_EQ(v[5], 2.0f);
}

}  // namespace
