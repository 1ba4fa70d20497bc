// The process-wide Spanish converter tables.
#include "spanish_converter.h"

#include <mutex>

#include "stress.h"
#include "transcription.h"

namespace r2er::esp {

void EnsureConverterTables(SpanishConverter& converter) {
  converter.ready = false;
  LoadRuleTables(converter.rules);
  LoadSymbolTables(converter.symbols);
  converter.airOirEndings = LoadAirOirEndings();
  IsUnstressedWord("");  // builds the function-word table now rather than on first use
  converter.ready = true;
}

const SpanishConverter& SharedSpanishConverter() noexcept {
  static SpanishConverter converter;
  static std::once_flag built;
  std::call_once(built, [] {
    try {
      EnsureConverterTables(converter);
    } catch (...) {
      // Unusable tables: the converter stays not ready and the module refuses to start.
      converter = SpanishConverter{};
    }
  });
  return converter;
}

}  // namespace r2er::esp
