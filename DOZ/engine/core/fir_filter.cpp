/*
 * Fixed FIR tap tables are built once per process and handed to CFIRFilter, which uses them to
 * resample 44,100 Hz audio to 48 or 96 kHz. Most tables are windowed sincs computed here with a
 * Kaiser window whose Bessel function is evaluated as a series; two are given as fixed halves and
 * mirrored. Design picks one main table and one post table from the filter's revision, its quality
 * and the output rate. The main taps are copied into the filter, while the post taps stay a view
 * of the shared tables.
 */
#include "fir_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Kaiser's beta for a 40 dB stop band: 0.5842 x 19^0.4 + 0.07886 x 19.
constexpr double kKaiserBeta = 3.3953211;

enum class Window { kKaiser, kRectangular };

std::vector<float> WindowedSinc(int taps, double cutoff, Window window, bool normalise) {
  // An odd tap count puts the centre on a tap (25 taps: centre 12, where the sinc is 1); an even
  // count such as 448 centres at 223.5, so no tap has x equal to 0.
  const double centre = (taps - 1) / 2.0;
  std::vector<double> h(taps);
  double sum = 0.0;
  for (int n = 0; n < taps; ++n) {
    const double x = cutoff * (n - centre);
    const double sinc = (x == 0.0) ? 1.0 : std::sin(kPi * x) / (kPi * x);
    const double w =
        window == Window::kKaiser ? CFIRFilter::KaiserWindow(n - centre, centre, kKaiserBeta) : 1.0;
    h[n] = cutoff * sinc * w;
    sum += h[n];
  }
  std::vector<float> out(taps);
  // Normalised tables are scaled so their taps sum to exactly 1.
  for (int n = 0; n < taps; ++n) out[n] = static_cast<float>(normalise ? h[n] / sum : h[n]);
  return out;
}

// A 21-tap table from its first eleven taps (taps 11..20 mirror taps 9..0).
std::vector<float> Mirrored21(const std::array<float, 11>& half) {
  std::vector<float> out(21);
  // At n = 10 both indexes are 10, so the centre tap is written once.
  for (int n = 0; n < 11; ++n) out[n] = out[20 - n] = half[n];
  return out;
}

struct Tables {
  std::array<std::vector<float>, 12> taps;
};

const Tables& BuildTables() {
  static Tables tables;
  static std::once_flag once;
  // call_once builds every table a single time even when filters are designed on several threads
  // at once.
  std::call_once(once, [] {
    auto& t = tables.taps;
    auto set = [&t](FirTable id, std::vector<float> v) { t[static_cast<int>(id)] = std::move(v); };
    set(FirTable::kMainRev0At96k, WindowedSinc(25, 0.95 * 441 / 960, Window::kKaiser, false));
    set(FirTable::kMainRev0At48k, WindowedSinc(25, 0.95 * 441 / 480, Window::kKaiser, false));
    set(FirTable::kMain49, WindowedSinc(49, 0.95 / 6, Window::kKaiser, false));
    set(FirTable::kMain448, WindowedSinc(448, 0.95 / 10, Window::kKaiser, true));
    set(FirTable::kPostRev0At96k, WindowedSinc(11, 441.0 / 960, Window::kRectangular, true));
    set(FirTable::kPostRev0At48k, WindowedSinc(11, 441.0 / 480, Window::kRectangular, true));
    set(FirTable::kPostRev1At96k,
        Mirrored21({0.072168425f, -0.050637975f, -0.068553723f, -0.02788786f, 0.034887873f,
                    0.024539379f, -0.06333483f, -0.092121951f, 0.058028452f, 0.30875862f,
                    0.43360761f}));
    set(FirTable::kPostRev1At48k,
        Mirrored21({0.047764413f, -0.0038896275f, -0.0038711301f, 0.016994504f, -0.034850001f,
                    0.055886358f, -0.077973627f, 0.098724894f, -0.11571653f, 0.1268405f,
                    0.86929375f}));
    set(FirTable::kPost21At96k, WindowedSinc(21, 441.0 / 960, Window::kKaiser, true));
    set(FirTable::kPost21At48k, WindowedSinc(21, 441.0 / 480, Window::kKaiser, true));
    set(FirTable::kPost99At96k, WindowedSinc(99, 0.95 * 441 / 960, Window::kKaiser, true));
    set(FirTable::kPost50At48k, WindowedSinc(50, 0.95 * 441 / 480, Window::kKaiser, true));
  });
  return tables;
}

}  // namespace

std::span<const float> FirTableTaps(FirTable table) {
  // The span views static storage, so it stays valid for the life of the process.
  return BuildTables().taps[static_cast<int>(table)];
}

// The default is revision 2 with quality 0, which takes the last branch of Design: the 49-tap main
// table and a 21-tap post table.
CFIRFilter::CFIRFilter() : CFIRFilter(2, 0) {}

CFIRFilter::CFIRFilter(std::uint32_t revision, std::uint32_t quality)
    : revision_(revision), quality_(quality) {}

CFIRFilter::~CFIRFilter() = default;

bool CFIRFilter::Design(float upsampledRate, float outputRate, std::int32_t factor) {
  (void)upsampledRate;  // the tables are fixed for the 44,100 Hz input
  outputRate_ = outputRate;
  factor_ = factor;
  const bool at96k = outputRate == 96000.0f;
  // For any other rate, the rate and factor are already stored but the previous taps stay as they
  // were.
  if (!at96k && outputRate != 48000.0f) return false;

  // The 448-tap main table is used only for revision 2 with quality 2; any other revision above 1
  // gets the 49-tap main table with the 21-tap post tables.
  const bool highQuality = revision_ == 2 && quality_ == 2;
  FirTable main, post;
  if (revision_ == 0) {
    main = at96k ? FirTable::kMainRev0At96k : FirTable::kMainRev0At48k;
    post = at96k ? FirTable::kPostRev0At96k : FirTable::kPostRev0At48k;
  } else if (revision_ == 1) {
    main = FirTable::kMain49;
    post = at96k ? FirTable::kPostRev1At96k : FirTable::kPostRev1At48k;
  } else if (highQuality) {
    main = FirTable::kMain448;
    post = at96k ? FirTable::kPost99At96k : FirTable::kPost50At48k;
  } else {
    main = FirTable::kMain49;
    post = at96k ? FirTable::kPost21At96k : FirTable::kPost21At48k;
  }
  const auto mainTaps = FirTableTaps(main);
  main_.assign(mainTaps.begin(), mainTaps.end());
  // Only a view is kept for the post taps, while the main taps are copied.
  post_ = FirTableTaps(post);
  return true;
}

std::int32_t CFIRFilter::KaiserOrder(double attenuationDb, double transitionWidth) {
  // The order is truncated and then made even; for example, 40 dB with a width of 0.5 gives 32 /
  // 1.1425 + 1 = 29.01, truncated to 29 and raised to 30.
  auto order = static_cast<std::int32_t>((attenuationDb - 8.0) / (2.285 * transitionWidth) + 1.0);
  if (order % 2 != 0) ++order;
  return order;
}

double CFIRFilter::KaiserWindow(double n, double half, double beta) {
  const double r = n / half;
  // At the centre (n = 0) the window is 1, and at n = ±half it is 1 / I0(beta); the max keeps
  // rounding just past the edges from taking the root of a negative number.
  return BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / BesselI0(beta);
}

double CFIRFilter::BesselI0(double x) {
  double sum = 1.0;
  // The series is the sum over k of ((x/2)^k / k!)^2, cut off after k = 20.
  for (std::int32_t k = 1; k <= 20; ++k) {
    const double term = IntPow(x / 2.0, k) / Factorial(k);
    sum += term * term;
  }
  return sum;
}

float CFIRFilter::Factorial(std::int32_t k) {
  float product = 1.0f;
  for (std::int32_t i = 2; i <= k; ++i) product *= static_cast<float>(i);
  return product;
}

double CFIRFilter::IntPow(double x, std::int32_t e) {
  const bool negative = e < 0;
  // Negating through unsigned arithmetic keeps the most negative exponent from overflowing.
  std::uint32_t n = negative ? 0u - static_cast<std::uint32_t>(e) : static_cast<std::uint32_t>(e);
  double result = 1.0, base = x;
  while (n != 0) {
    // The exponent is taken one bit at a time, with the base squared at each bit; for example, e =
    // 5 (binary 101) multiplies x by x^4.
    if (n & 1u) result *= base;
    base *= base;
    n >>= 1;
  }
  return negative ? 1.0 / result : result;
}
