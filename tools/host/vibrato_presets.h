// The vibrato presets a score's "vibrato" line can name: those of the runtime's expression
// library, read through the voice database manager. The engine looks a note's preset up by
// its id among them (under the keys 0 and 0 the host sends) and sings no vibrato for an id
// it does not find.
#pragma once

#include <cstdint>
#include <set>

#include "osmira/osmira.h"

namespace host {

struct VibratoPresets {
  bool libraryInstalled = false;   // the manager has an expression library
  std::set<std::int32_t> ids;      // its presets' ids
};

// The expression library's preset ids. Runs on the caller's thread; the manager's iterator
// and database object are released before it returns.
VibratoPresets ReadVibratoPresets(Osmira4::IOsmira* osmira);

}  // namespace host
