#include "timeline/syn_fluctuation.h"

// Built when the voice database library (and its CRandomFunction) is not part of the
// build: generator mode then adds nothing to the base value.
float SynRandomFunctionGaussian(std::int32_t& /*seed*/) { return 0.0f; }
