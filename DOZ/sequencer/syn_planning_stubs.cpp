// Placeholders of the planning operations until the planning files define them: no unit
// tables, no articulation indexes.
#include "sequencer/syn_sequencer.h"

void CSynSequencer::BuildUnitTables() { stationaryUnitTables.clear(); }

void CSynSequencer::RebuildArticulationIndexes() {}
