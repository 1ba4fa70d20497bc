/*
 * The default Gaussian source: each call builds a CRandomFunction and draws one deviate from it.
 */
#include "timeline/syn_fluctuation.h"
#include "voicedb/random_function.h"

float SynRandomFunctionGaussian(std::int32_t& seed) {
  CRandomFunction random;
  return random.Gaussian(seed);
}
