// The real DFT library against a naive double-precision DFT, its packed layout, scales,
// statuses and a large round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "dft/zad4_dft.h"

namespace {

// A deterministic test signal in -1 .. 1 (linear congruential sequence).
std::vector<float> Signal(int n, uint32_t seed) {
  // n + 2 floats because the packed spectrum of n real samples holds n/2 + 1 complex bins, so the
  // forward transform can run in place; the two extra slots stay zero.
  std::vector<float> x(n + 2, 0.0f);
  for (int i = 0; i < n; ++i) {
    // seed >> 8 keeps 24 bits, 0 to 16777215; scaling by 2^-23 gives 0 to just under 2, and
    // subtracting 1 gives -1 to just under 1.
    seed = seed * 1664525u + 1013904223u;
    x[i] = static_cast<float>((seed >> 8) * (1.0 / 8388608.0) - 1.0);
  }
  return x;
}

// Reference bins 0 to n/2, summed directly in double precision at O(n^2) cost.
std::vector<std::complex<double>> NaiveForward(const std::vector<float>& x, int n) {
  std::vector<std::complex<double>> bins(n / 2 + 1);
  for (int k = 0; k <= n / 2; ++k) {
    std::complex<double> sum = 0.0;
    for (int j = 0; j < n; ++j) {
      // Reducing j*k modulo n keeps the angle within one turn so large products lose no precision,
      // and int64 keeps the product from overflowing.
      const double angle = -2.0 * std::numbers::pi * static_cast<double>((int64_t{j} * k) % n) / n;
      sum += static_cast<double>(x[j]) * std::polar(1.0, angle);
    }
    bins[k] = sum;
  }
  return bins;
}

struct Descriptor {
  // The status is kept in a field because a constructor cannot return it; the destructor frees the
  // handle whether or not creation succeeded.
  explicit Descriptor(int32_t n) { status = DFTCreateDescriptor(&handle, DFT_REAL, n); }
  ~Descriptor() { DFTFreeDescriptor(&handle); }
  DFTHandle handle = nullptr;
  int32_t status = -1;
};

// Checks the creation status and commits, failing the test on either status.
Descriptor* Committed(Descriptor* d) {
  EXPECT_EQ(d->status, DFT_OK);
  EXPECT_EQ(DFTCommitDescriptor(d->handle), DFT_OK);
  return d;
}

TEST(Dft, ForwardMatchesNaiveDftForEveryPowerOfTwoTo4096) {
  for (int n = 2; n <= 4096; n *= 2) {
    SCOPED_TRACE(n);
    Descriptor d(n);
    Committed(&d);
    std::vector<float> buffer = Signal(n, static_cast<uint32_t>(n));
    const auto expected = NaiveForward(buffer, n);
    ASSERT_EQ(DFTComputeForward(d.handle, buffer.data()), DFT_OK);
    double errorSq = 0.0, normSq = 0.0;
    for (int k = 0; k <= n / 2; ++k) {
      // Bin k sits at buffer[2k] (real) and buffer[2k+1] (imaginary), for bins 0 to n/2.
      const std::complex<double> got(buffer[2 * k], buffer[2 * k + 1]);
      errorSq += std::norm(got - expected[k]);
      normSq += std::norm(expected[k]);
    }
    // Relative RMS error over all bins, so the bound does not depend on signal size.
    EXPECT_LT(std::sqrt(errorSq / normSq), 2e-6);
    // DC and Nyquist are real; their imaginary slots hold exact zeros.
    EXPECT_EQ(buffer[1], 0.0f);
    EXPECT_EQ(buffer[n + 1], 0.0f);
  }
}

TEST(Dft, BackwardIsTheUnnormalisedInverseOfThePackedLayout) {
  for (int n = 2; n <= 4096; n *= 2) {
    SCOPED_TRACE(n);
    Descriptor d(n);
    Committed(&d);
    // A packed spectrum with arbitrary values, including junk in the imaginary slots of
    // DC and Nyquist, which the backward transform must ignore.
    std::vector<float> spectrum = Signal(n, 77u + n);
    spectrum[n] = 0.25f;
    spectrum[n + 1] = 9.0f;
    spectrum[1] = -7.0f;
    std::vector<double> expected(n);
    for (int j = 0; j < n; ++j) {
      // Unnormalised inverse: x_j = X_0 + (-1)^j X_{n/2} + 2 times the sum over k = 1 to n/2-1 of
      // (Re X_k cos θ - Im X_k sin θ), ignoring spectrum[1] and spectrum[n+1]; for n = 2 the sum
      // is empty, so x_0 = s_0 + s_2 and x_1 = s_0 - s_2.
      double sum = spectrum[0] + spectrum[n] * ((j % 2) ? -1.0 : 1.0);
      for (int k = 1; k < n / 2; ++k) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>((int64_t{j} * k) % n) / n;
        sum += 2.0 * (spectrum[2 * k] * std::cos(angle) - spectrum[2 * k + 1] * std::sin(angle));
      }
      expected[j] = sum;
    }
    ASSERT_EQ(DFTComputeBackward(d.handle, spectrum.data()), DFT_OK);
    double errorSq = 0.0, normSq = 0.0;
    for (int j = 0; j < n; ++j) {
      errorSq += (spectrum[j] - expected[j]) * (spectrum[j] - expected[j]);
      normSq += expected[j] * expected[j];
    }
    EXPECT_LT(std::sqrt(errorSq / normSq), 2e-6);
  }
}

TEST(Dft, ScalesApplyPerDescriptorAndDirection) {
  const int n = 64;
  Descriptor d(n);
  Committed(&d);
  ASSERT_EQ(DFTSetValue(d.handle, DFT_FORWARD_SCALE, 0.5f), DFT_OK);
  ASSERT_EQ(DFTSetValue(d.handle, DFT_BACKWARD_SCALE, 1.0f / n), DFT_OK);
  std::vector<float> x = Signal(n, 5u);
  const std::vector<float> original = x;
  const auto plain = NaiveForward(x, n);
  ASSERT_EQ(DFTComputeForward(d.handle, x.data()), DFT_OK);
  // x[6] and x[7] hold bin 3, each scaled by 0.5.
  EXPECT_NEAR(x[0], 0.5 * plain[0].real(), 1e-5);
  EXPECT_NEAR(x[6], 0.5 * plain[3].real(), 1e-5);
  EXPECT_NEAR(x[7], 0.5 * plain[3].imag(), 1e-5);
  ASSERT_EQ(DFTComputeBackward(d.handle, x.data()), DFT_OK);
  // 0.5 forward and 1/n backward: the signal comes back halved.
  for (int j = 0; j < n; ++j) EXPECT_NEAR(x[j], 0.5f * original[j], 1e-6) << j;
}

TEST(Dft, RoundTripAtTheLargestSizeAndOnUnalignedBuffers) {
  const int n = DFT_MAX_LENGTH;
  Descriptor d(n);
  Committed(&d);
  // No forward scale is set, so forward then backward gives n times x, brought back by the 1/n.
  ASSERT_EQ(DFTSetValue(d.handle, DFT_BACKWARD_SCALE, 1.0f / n), DFT_OK);
  // One float past an aligned start: the buffer is not 16-byte aligned.
  std::vector<float> storage(n + 3, 0.0f);
  float* buffer = storage.data() + 1;
  const std::vector<float> x = Signal(n, 11u);
  std::copy(x.begin(), x.begin() + n, buffer);
  ASSERT_EQ(DFTComputeForward(d.handle, buffer), DFT_OK);
  ASSERT_EQ(DFTComputeBackward(d.handle, buffer), DFT_OK);
  double maxError = 0.0;
  for (int j = 0; j < n; ++j) maxError = std::max(maxError, std::fabs(double(buffer[j]) - x[j]));
  EXPECT_LT(maxError, 1e-5);
  EXPECT_EQ(storage[0], 0.0f);  // nothing written before the buffer
}

TEST(Dft, StatusesOfBadArguments) {
  // The handle starts non-null so each failing call must visibly reset it to nullptr.
  DFTHandle handle = reinterpret_cast<DFTHandle>(1);
  // 0 and 1 are too short, 3, 6 and 1000 are not powers of two, 262144 is a power of two yet still
  // refused, and -8 is negative.
  for (int32_t length : {0, 1, 3, 6, 1000, 262144, -8}) {
    EXPECT_EQ(DFTCreateDescriptor(&handle, DFT_REAL, length), DFT_BAD_LENGTH) << length;
    EXPECT_EQ(handle, nullptr);
  }
  EXPECT_EQ(DFTCreateDescriptor(&handle, 32, 16), DFT_BAD_ARGUMENT);  // complex domain
  EXPECT_EQ(DFTCreateDescriptor(nullptr, DFT_REAL, 16), DFT_BAD_ARGUMENT);

  Descriptor d(16);
  ASSERT_EQ(d.status, DFT_OK);
  std::vector<float> buffer(18, 3.0f);
  // Computing before commit is refused and leaves the buffer untouched.
  EXPECT_EQ(DFTComputeForward(d.handle, buffer.data()), DFT_NOT_COMMITTED);
  EXPECT_EQ(buffer[0], 3.0f);
  // 6 is not a known setting, and NaN is not accepted as a scale.
  EXPECT_EQ(DFTSetValue(d.handle, 6, 1.0f), DFT_BAD_ARGUMENT);
  EXPECT_EQ(DFTSetValue(d.handle, DFT_FORWARD_SCALE, NAN), DFT_BAD_ARGUMENT);
  // Committing twice is accepted.
  EXPECT_EQ(DFTCommitDescriptor(d.handle), DFT_OK);
  EXPECT_EQ(DFTCommitDescriptor(d.handle), DFT_OK);
  EXPECT_EQ(DFTComputeForward(d.handle, nullptr), DFT_BAD_ARGUMENT);
  EXPECT_EQ(DFTComputeBackward(nullptr, buffer.data()), DFT_BAD_ARGUMENT);
  EXPECT_EQ(DFTCommitDescriptor(nullptr), DFT_BAD_ARGUMENT);
  DFTHandle none = nullptr;
  // Freeing a null handle succeeds; only a null pointer to the handle is refused.
  EXPECT_EQ(DFTFreeDescriptor(&none), DFT_OK);
  EXPECT_EQ(DFTFreeDescriptor(nullptr), DFT_BAD_ARGUMENT);
}

}  // namespace
