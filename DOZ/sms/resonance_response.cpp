#include "sms/resonance_response.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <new>

#include "platform/zeroed_pages.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

void BuildAmplitudes(ResonanceResponseTable& t) {
  // The terms that depend on the column only are computed once per column (the same
  // operations on the same values, so the same bits as computing them in every cell).
  double decay[kResponseColumns];
  for (std::int32_t c = 0; c < kResponseColumns; ++c) {
    const double d = 5.0 * c;
    decay[c] = std::exp(-2.4323e-7 * d * d);
  }
  for (std::int32_t r = 0; r < kResponseRows; ++r) {
    const double bw = 20.0 + 10.0 * r;
    for (std::int32_t c = 0; c < kResponseColumns; ++c) {
      const double d = 5.0 * c;
      const double x = 2.0 * d / bw;
      t[r][c] = c == kResponseColumns - 1 ? 0.0 : decay[c] / (1.0 + x * x);
    }
  }
}

void BuildPhases(ResonanceResponseTable& t) {
  double delay[kResponseColumns];
  for (std::int32_t c = 0; c < kResponseColumns; ++c) delay[c] = (4.0 * kPi / 44100.0) * (5.0 * c);
  for (std::int32_t r = 0; r < kResponseRows; ++r) {
    const double bw = 20.0 + 10.0 * r;
    for (std::int32_t c = 0; c < kResponseColumns; ++c) {
      const double d = 5.0 * c;
      const double x = 2.0 * d / bw;
      t[r][c] = -2.0 * std::atan(x) + delay[c] - 6.7549e-9 * bw * d - 8.4122e-14 * bw * d * d;
    }
  }
}

// Each table lives in pages of its own, written at once: large pages where the system
// offers them (a few page faults instead of about five hundred).
struct FreeTable {
  void operator()(ResonanceResponseTable* table) const {
    platform::FreeZeroedPages(table, sizeof(ResonanceResponseTable), platform::PageUse::kDense);
  }
};
using TablePointer = std::unique_ptr<ResonanceResponseTable, FreeTable>;

TablePointer MakeTable(void (*build)(ResonanceResponseTable&)) {
  void* block = platform::AllocateZeroedPages(sizeof(ResonanceResponseTable), platform::PageUse::kDense);
  TablePointer made(static_cast<ResonanceResponseTable*>(block));
  build(*made);  // every value is written here
  return made;
}

}  // namespace

// Function-local statics: built once under the language's initialisation guard, whose
// check on later calls is a single load (the lookups run for every harmonic).
const ResonanceResponseTable& ResonanceAmplitudeTable() {
  static const TablePointer table = MakeTable(BuildAmplitudes);
  return *table;
}

const ResonanceResponseTable& ResonancePhaseTable() {
  static const TablePointer table = MakeTable(BuildPhases);
  return *table;
}

namespace {

// The cell and the weights of a bilinear lookup at distance |distance| and `bandwidth`.
struct TableCell {
  std::int32_t r, c;
  double fx, fy;
};

TableCell CellAt(double distance, double bandwidth) {
  // Beyond the table (and for NaN) the last column and row hold: the interpolation then
  // lands exactly on them.
  double x = std::fabs(distance) / 5.0;
  if (!(x < kResponseColumns - 1)) x = kResponseColumns - 1;
  double y = (bandwidth - 20.0) / 10.0;
  if (!(y < kResponseRows - 1)) y = kResponseRows - 1;
  if (y < 0.0) y = 0.0;
  const std::int32_t c = std::min(static_cast<std::int32_t>(x), kResponseColumns - 2);
  const std::int32_t r = std::min(static_cast<std::int32_t>(y), kResponseRows - 2);
  return {r, c, x - c, y - r};
}

double Interpolate(const double (*T)[kResponseColumns], const TableCell& k) {
  const double low = T[k.r][k.c] + (T[k.r][k.c + 1] - T[k.r][k.c]) * k.fx;
  const double high = T[k.r + 1][k.c] + (T[k.r + 1][k.c + 1] - T[k.r + 1][k.c]) * k.fx;
  return low + (high - low) * k.fy;
}

}  // namespace

double LookupResonanceTable(const double (*T)[kResponseColumns], double distance, double bandwidth) {
  return Interpolate(T, CellAt(distance, bandwidth));
}

double ResonanceAmplitudeAt(const CResonance& resonance, double frequency) {
  return LookupResonanceTable(ResonanceAmplitudeTable(), frequency - resonance.frequency, resonance.bandwidth) *
         resonance.amplitude;
}

double AddResonanceAmplitudes(const std::unique_ptr<CResonance>* list, std::int32_t first, std::int32_t end,
                              double frequency, double sum) {
  const ResonanceResponseTable& amplitudes = ResonanceAmplitudeTable();
  for (std::int32_t i = first; i < end; ++i) {
    const CResonance* r = list[i].get();
    if (r == nullptr) continue;
    sum += Interpolate(amplitudes, CellAt(frequency - r->frequency, r->bandwidth)) * r->amplitude;
  }
  return sum;
}

double ResonanceLevelAt(const CResonance& resonance, double frequency) {
  const double x = ResonanceAmplitudeAt(resonance, frequency);
  if (!(x > 0.0)) return -FLT_MAX;
  return static_cast<float>(std::log10(static_cast<float>(x) * 3.0517578125e-5f) * 20.0f);
}

void ResonanceResponseAt(const CResonance& resonance, double frequency, double* amplitude, double* phase) {
  // One cell serves both tables.
  const TableCell cell = CellAt(frequency - resonance.frequency, resonance.bandwidth);
  if (amplitude) *amplitude = Interpolate(ResonanceAmplitudeTable(), cell) * resonance.amplitude;
  if (phase) *phase = frequency >= resonance.frequency ? Interpolate(ResonancePhaseTable(), cell) : 0.0;
}

float AmplitudeToDB(float a) {
  if (!(a > 0.0f)) return -FLT_MAX;
  return static_cast<float>(std::log10(static_cast<double>(a) * 3.0517578125e-5) * 20.0);
}

float DBToAmplitude(float dB) {
  if (static_cast<double>(dB) <= -static_cast<double>(FLT_MAX)) return 0.0f;
  return static_cast<float>(32768.0 * std::exp(static_cast<double>(dB) * 0.1151292546497));
}
