// cx_z2av4_ESP: the Spanish lyric module. One static instance behind the framework's
// exports; the rule lists and symbol maps are built once when the library is loaded.
#include "r2er/module_instance.h"
#include "spanish_converter.h"
#include "spanish_module.h"

namespace r2er::esp {
namespace {

// SharedSpanishConverter never throws; unusable tables leave it not ready.
SpanishLyricModule instance(SharedSpanishConverter());

}  // namespace

// Not exported: the module's version text.
const char* VersionText() { return "Version 3.0.0 Built 2011/09/09"; }

}  // namespace r2er::esp

r2er::ModuleInstance& r2er::ThisModule() { return r2er::esp::instance; }
