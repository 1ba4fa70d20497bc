// Analysis window functions of the spectral processor.
//
// A window of L points of a kind is evaluated at x = 2 pi j / (L - 1), j = 0 .. L - 1,
// and finally divided by half its sum so that its L values sum to 2 (a window whose
// values sum to 0 is left as it is). Kinds:
//   0       Hamming 0.54 - 0.46 cos x
//   1 .. 7  Kaiser, beta = pi alpha, alpha = 1.7, 1.8, 1.9, 2.0, 2.5, 3.0, 3.5
//   8       3-term Blackman-Harris 0.44959 - 0.49364 cos x + 0.05677 cos 2x
//   9       3-term Blackman-Harris 0.42323 - 0.49755 cos x + 0.07922 cos 2x
//   10      0.47 - 0.45 cos x - 0.01 cos 2x - 0.01 cos 3x
//   11      4-term Blackman-Harris 0.35875 - 0.48829 cos x + 0.14128 cos 2x - 0.01168 cos 3x
//   12      triangular 2 min(j, L - 1 - j) / (L - 1)
//   255     rectangular (1.0), used only for the synthesis windows of pulse synthesis
//   other   as kind 8
// A one-point window is 1.0 before normalisation for every kind.
#pragma once

#include <cstdint>
#include <span>

namespace doz_render {

constexpr uint8_t kWindowKindCount = 13;           // kinds 0 .. 12
constexpr uint8_t kRectangularWindow = 255;
constexpr int32_t kWindowTablePoints = 10001;      // points of one precomputed table row

// Maps a requested kind to the kind whose formula is used (above 12, except 255: 8).
uint8_t EffectiveWindowKind(uint8_t kind);

// Writes the cosine sum c[0] + c[1] cos x + c[2] cos 2x + ... (coefficients evaluated in
// double precision) at x = 2 pi j / (length - 1), j = 0 .. length - 1, into `out`
// (length >= 2).
void CosineSum(std::span<const float> c, int32_t length, float* out);

// Writes the un-normalised window of `length` (>= 1) points of `kind` into `out`.
void ComputeRawWindow(uint8_t kind, int32_t length, float* out);

// Divides `values` by half their sum (accumulated in double precision) so they sum to 2.
// Values whose sum is 0 are left unchanged.
void NormaliseToSumTwo(float* values, int32_t length);

// ComputeRawWindow followed by NormaliseToSumTwo.
void ComputeWindow(uint8_t kind, int32_t length, float* out);

// Samples a window of `length` (2 .. 10,001) points from table row `kind` (0 .. 11) with a
// 16.16 fixed-point step, then normalises it to sum 2. The first and last points take the
// row's first and last values.
void SampleWindowFromTable(uint8_t kind, int32_t length, float* out);

// The synthesis normalisation constant K of a kind (0 .. 12): the reciprocal of the
// window's mean value as used by the overlap-add normalisation. 0 for other kinds.
double WindowNormalisationConstant(uint8_t kind);

// Zeroth-order modified Bessel function of the first kind, by its series to k = 49.
double BesselI0(double z);

}  // namespace doz_render
