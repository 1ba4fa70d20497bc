// The reference host's render and export commands: a score file (score_file.h) sung by the
// runtime through the public API only: the engine module of IOsmira, the UVoice table made
// from the voice database manager's UVoices, one instance, one DoStepSynthesis (or
// DoExportScore) per step of 256 samples at 44,100 Hz.
#pragma once

#include <cstdint>
#include <string>

#include "output_level.h"

namespace host {

class OutputFile;
class Session;

// Writes the score as a 16-bit mono WAV file at `rate` (44,100, 48,000 or 96,000 Hz) into
// `output` (opened; output_file.h says how each kind of file is written) at the level
// `level` asks for, showing progress on long renders (on a terminal), and prints
// the file's peak level. Names every note that produced no sound (note_sound.h) by its
// line, lyric and phonemes. Exit status: 0 success, 1 failure (no WAV file is written; a
// render in which no note produced sound is one), 2 bad score.
int RenderScore(Session& session, const std::string& scorePath, OutputFile& output, std::uint32_t rate,
                const LevelOptions& level = {});
// Prints the five export values of every frame of the score, one frame per line.
int ExportScore(Session& session, const std::string& scorePath);

}  // namespace host
