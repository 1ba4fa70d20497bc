// The synthesis dump's reader of source frames over the voice library: for the frame records
// of one note it opens the data file of the note's singer (the file that holds the analysis
// frames of the singer's recorded parts), reads the frames the note's positions fall on and
// gives each frame's pitch in cents relative to 440 Hz.
//
// Pitch of a frame: none (the most negative float) unless the frame carries a pitch; a pitch
// stored in Hz becomes 1200 x ln(f0 / 440) / ln 2 (none for f0 <= 0); a frame that marks its
// pitch as already in cents gives it unchanged.
//
// Ownership: owned by the dump (SynDumpState); the part and singer are borrowed for the span
// of one Open..Close. Threads: the dump's, one note at a time; it opens its own handle on
// the file, so the engine's readers of the same singer are not disturbed.
#pragma once

#include <memory>

#include "sequencer/synthesis_dump.h"

class CSMSFrame;

namespace synseq {

// The pitch in cents of one source frame, by the rule above. The frame reader keeps pitches
// in cents already; the rule holds for a frame in either unit. Pure; no allocation.
float DumpFramePitchCents(const CSMSFrame& frame);

// A new reader of the singers' data files (the dump's default frame source).
std::unique_ptr<SynDumpFrameSource> MakeLibraryFrameSource();

}  // namespace synseq
