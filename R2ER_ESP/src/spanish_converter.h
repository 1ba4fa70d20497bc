// SpanishConverter: the read-only tables of the Spanish letter-to-sound engine (the six
// rule lists and the three symbol maps), built once per process.
//
// SharedSpanishConverter builds the tables on its first call (std::call_once) and never
// throws: when a table cannot be built the converter stays not ready, and the module's
// r2erCreate answers -1.
// Thread safety: after the first call the converter is immutable and may be read from any
// thread.
#pragma once

#include <string>
#include <vector>

#include "spanish_rules.h"
#include "symbol_maps.h"

namespace r2er::esp {

struct SpanishConverter {
  bool ready = false;  // tables built
  SpanishRuleLists rules;
  SpanishSymbolMaps symbols;
  std::vector<std::string> airOirEndings;  // verb endings that start a syllable
};

// Loads the rule tables, then the symbol tables, then sets `ready`. Throws EngineError (or
// std::bad_alloc) when a table cannot be built, leaving `ready` false.
void EnsureConverterTables(SpanishConverter& converter);

// The process's converter, built on first use.
const SpanishConverter& SharedSpanishConverter() noexcept;

}  // namespace r2er::esp
