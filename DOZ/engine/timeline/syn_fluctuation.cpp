/*
 * Turns a time into a noise value in one of two modes. Table mode walks tables A and B with a
 * cursor kept per table. Generator mode draws from the C-runtime sequence: Apply passes a seed
 * derived from it to a Gaussian source, and Next returns the draw itself. The Gaussian source is a
 * process-wide atomic pointer that SetGaussianSource replaces.
 */
#include "timeline/syn_fluctuation.h"

#include <atomic>
#include <cmath>
#include <ctime>

#include "platform/crt_rand.h"

namespace {

// Null selects SynRandomFunctionGaussian. Because the pointer is atomic, a store from another
// thread does not race with Apply's load.
std::atomic<SynGaussianDraw> g_gaussian{nullptr};

}  // namespace

void SynFluctuation::SetGaussianSource(SynGaussianDraw draw) { g_gaussian.store(draw); }

void SynFluctuation::Init() {
  enabled_ = 1;
  tableMode_ = 1;
  lastIndexA_ = -1;
  positionA_ = -1;
  lastIndexB_ = -1;
  positionB_ = -1;
}

std::int32_t SynFluctuation::Step(double time, std::int32_t& lastIndex, std::int32_t& position) {
  std::int32_t index = 0;
  if (std::isfinite(time)) {
    // The whole part is taken in single precision; for large times that can differ from
    // the double's, so the index is wrapped into the table.
    const double fraction = time - static_cast<double>(std::floor(static_cast<float>(time)));
    // Example: time 2.25 gives fraction 0.25, so index 256.
    const double scaled = std::trunc(fraction * kSynFluctuationTableSize);
    const double wrapped = std::fmod(scaled, static_cast<double>(kSynFluctuationTableSize));
    index = static_cast<std::int32_t>(wrapped < 0.0 ? wrapped + kSynFluctuationTableSize : wrapped);
  }
  // The same index as last time steps on. Example: two calls at time 2.25 read 256 and then 257. A
  // new index jumps straight to it. The initial -1 never matches a real index.
  position = index == lastIndex ? position + 1 : index;
  // Stepping past 1023 wraps to 0. A stray negative position also restarts at 0.
  if (position >= kSynFluctuationTableSize || position < 0) position = 0;
  lastIndex = index;
  return position;
}

float SynFluctuation::Apply(float base, float depth, double time) {
  if (!enabled_) return base;
  if (tableMode_) {
    const std::int32_t p = Step(time, lastIndexA_, positionA_);
    return depth * kSynFluctuationTableA[static_cast<std::size_t>(p)] + base;
  }
  const int r = platform::CrtRand();
  // For a draw within 0..32767 the seed falls within -99..0. Example: 16384 gives -50. A negative
  // seed restarts the Gaussian generator.
  std::int32_t seed = r * -100 / 32768;
  // The source is loaded once, so a concurrent SetGaussianSource cannot make the null check and
  // the call use different pointers.
  const SynGaussianDraw draw = g_gaussian.load();
  const float g = draw ? draw(seed) : SynRandomFunctionGaussian(seed);
  return g * depth / 2.5f + base;
}

float SynFluctuation::Next(double time) {
  if (!enabled_) return 0.0f;
  if (tableMode_) {
    const std::int32_t p = Step(time, lastIndexB_, positionB_);
    return kSynFluctuationTableB[static_cast<std::size_t>(p)];
  }
  // The sequence is reseeded from the wall clock on every call. Calls within the same second
  // therefore return the same value.
  platform::CrtSrand(static_cast<std::uint32_t>(std::time(nullptr)));
  return static_cast<float>(platform::CrtRand() / 32767.0);
}
