// The six built-in rule lists of the Spanish letter-to-sound engine, applied in this
// order: letters to sounds, syllable boundaries, boundary repair, boundary cleanup (then
// stress), word-final sounds, allophones.
// Thread safety: LoadRuleTables fills the lists it is given; loaded lists are read-only.
#pragma once

#include "rule_list.h"

namespace r2er::esp {

struct SpanishRuleLists {
  RuleList letterToSound;     // 27 rules
  RuleList syllableBoundary;  // 21 rules
  RuleList boundaryRepair;    // 11 rules
  RuleList boundaryCleanup;   // 6 rules
  RuleList wordFinal;         // 3 rules
  RuleList allophone;         // 57 rules
};

// Parses the built-in rule texts into the (empty) lists. Throws EngineError when a text
// does not parse.
void LoadRuleTables(SpanishRuleLists& lists);

}  // namespace r2er::esp
