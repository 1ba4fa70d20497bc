// Tap tables of the output rate converter (CReSample) and the Kaiser-window design
// functions by which they are defined.
//
// Every table is a symmetric (linear-phase) FIR stored as 32-bit floats, built once on
// first use and then only read, so any thread may use them. Ten tables follow one
// windowed-sinc rule: with L taps, centre c = (L - 1) / 2 and cut-off f (a fraction of
// half the rate the filter runs at), h[n] = f sinc(f (n - c)) w(n), w a Kaiser window of
// beta 3.3953211 (40 dB stop band) or rectangular; a normalised table is divided by the
// sum of its taps. Two post tables (revision 1) are stored values.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Identifies one constant tap table.
enum class FirTable {
  kMainRev0At96k,     // 25 taps, f = 0.95 x 441 / 960, Kaiser, not normalised
  kMainRev0At48k,     // 25 taps, f = 0.95 x 441 / 480, Kaiser, not normalised
  kMain49,            // 49 taps, f = 0.95 / 6, Kaiser, not normalised (L = 6)
  kMain448,           // 448 taps, f = 0.095, Kaiser, normalised (L = 10)
  kPostRev0At96k,     // 11 taps, f = 441 / 960, rectangular, normalised
  kPostRev0At48k,     // 11 taps, f = 441 / 480, rectangular, normalised
  kPostRev1At96k,     // 21 stored taps
  kPostRev1At48k,     // 21 stored taps
  kPost21At96k,       // 21 taps, f = 441 / 960, Kaiser, normalised
  kPost21At48k,       // 21 taps, f = 441 / 480, Kaiser, normalised
  kPost99At96k,       // 99 taps, f = 0.95 x 441 / 960, Kaiser, normalised
  kPost50At48k,       // 50 taps, f = 0.95 x 441 / 480, Kaiser, normalised
};

// The taps of a constant table (valid for the life of the process).
std::span<const float> FirTableTaps(FirTable table);

// Chooses the main and post tables of a converter configuration and holds them while the
// converter is prepared. Revision 0: 25-tap main and 11-tap post tables of the output
// rate; revision 1: 49-tap main and the stored 21-tap post table; revision 2: quality 0
// or 1 the 49-tap main and the Kaiser 21-tap post table, quality 2 the 448-tap main and
// a 99-tap (96 kHz) or 50-tap (48 kHz) post table.
class CFIRFilter {
 public:
  CFIRFilter();  // revision 2, quality 0
  CFIRFilter(std::uint32_t revision, std::uint32_t quality);
  virtual ~CFIRFilter();
  CFIRFilter(const CFIRFilter&) = delete;
  CFIRFilter& operator=(const CFIRFilter&) = delete;

  // Stores the output rate (Hz) and the oversampling factor and selects both tables.
  // Only 48,000 and 96,000 Hz select tables; any other output rate returns false.
  bool Design(float upsampledRate, float outputRate, std::int32_t factor);

  const std::vector<float>& MainTaps() const { return main_; }  // owned copy
  std::span<const float> PostTaps() const { return post_; }     // a constant table
  std::int32_t Factor() const { return factor_; }
  float OutputRate() const { return outputRate_; }

  // Kaiser design operations (the definitions the tables' windows come from).
  // Order estimate for a stop-band attenuation (dB) and a transition width (radians):
  // (int)((A - 8) / (2.285 dw) + 1), raised by one when odd.
  static std::int32_t KaiserOrder(double attenuationDb, double transitionWidth);
  // Window value I0(beta sqrt(1 - (n / half)^2)) / I0(beta) for n in -half..half.
  static double KaiserWindow(double n, double half, double beta);
  // Modified Bessel function of order 0: 1 + sum k = 1..20 of ((x / 2)^k / k!)^2.
  static double BesselI0(double x);
  // k! as a float product.
  static float Factorial(std::int32_t k);
  // x^e by repeated squaring; a negative exponent gives the reciprocal.
  static double IntPow(double x, std::int32_t e);

 private:
  std::uint32_t revision_;
  std::uint32_t quality_;
  float outputRate_ = 0.0f;
  std::int32_t factor_ = 0;
  std::vector<float> main_;
  std::span<const float> post_;
};
