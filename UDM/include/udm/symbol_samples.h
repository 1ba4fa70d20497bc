// The pronunciation symbols a user may write, each with a sample word: constant data of the
// module, 53 pairs in a fixed order (vowels first).
#pragma once

#include "osmira/udm_records.h"

namespace udm {

inline constexpr unsigned kSymbolSampleCount = 53;

const Osmira4::PronunciationSymbolSamples& SymbolSamples();

}  // namespace udm
