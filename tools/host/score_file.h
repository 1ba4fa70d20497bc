// The reference host's score file: a plain text score a person writes by hand.
//
//   # a comment runs to the end of the line; it starts at the beginning of a line or
//   # after white space ("C#4" is a pitch, "note C4 1 la # sung" a note with a comment)
//   language 0        lyric language id used for lyrics (0 Japanese, 1 English, ...)
//   tempo 120         beats per minute; plain lengths are beats
//   voice 0 0         UVoice bank select and program change from here on (a UVoice the
//                     voice database manager lists: "osmira-host list" shows them)
//   velocity 64       0..127 for the following notes
//   note C4 1 か      pitch (C4 = MIDI 60, C#4, Db4, or a number 0..119), length, lyric
//   note D4 500ms [s a]   a length in milliseconds; phonemes given directly in brackets
//                     (the "[" is closed by a "]" that ends the line)
//   rest 0.5          silence (beats, or "250ms"); a rest at the end is part of the render
//   vibrato 1 64 64   vibrato preset id, depth and rate (each 0..127; 64 sings the preset's
//                     recording as it is) for the following notes; depth or rate 0: none
//   mix 64            how much of a cross-synthesis UVoice's second voice library is sung
//                     (0..127: 0 the first library alone, 127 the second) from the next
//                     note on; 0 at the start. A UVoice without a second library ignores it
//                     (the host warns, naming the line)
//   growl 40          the growl amount (0..127, 0 none) from the next note on; 0 at the start.
//                     A voice library without growl data ignores it (the host warns)
//
// Notes follow each other; a note's lyric is converted to phonemes by the runtime's lyric
// converter of the current language. Errors name the line; the score text they quote shows
// invisible characters escaped (ShownText).
//
// The text is UTF-8; a byte-order mark at its start is skipped, and lines end at LF, CR LF
// or a lone CR. UTF-16 text (a byte-order mark FF FE or FE FF, or a NUL byte) is refused,
// saying that a score is UTF-8. A file is read up to kMaxScoreBytes. A length (of a note or
// a rest) is above 0 and under one hour. Pitches stop at B8 (MIDI 119): the engine sings a
// note with the harmonics its voice library recorded, moved to the note's pitch, and the
// synthetic singers hold none above 8 kHz, so a higher note (C9 is 8,372 Hz) would be
// silent; such a note is refused, naming its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct ScoreFileNote {
  double startMs = 0.0;
  double lengthMs = 0.0;
  std::int32_t noteNumber = 60;
  std::int32_t velocity = 64;
  std::int32_t languageId = 0;
  std::int32_t bank = 0;
  std::int32_t program = 0;
  std::int32_t vibratoPreset = 0;  // the expression library's preset id
  std::int32_t vibratoDepth = 0;   // 0..127, 0 = no vibrato
  std::int32_t vibratoRate = 0;    // 0..127, 0 = no vibrato
  int vibratoLine = 0;             // the "vibrato" line that set the vibrato; 0: none
  std::int32_t secondVoiceMix = 0;  // 0..127, the second voice's share
  std::int32_t growl = 0;           // 0..127, 0 = no growl
  int secondVoiceMixLine = 0;       // the "mix" line that set secondVoiceMix; 0: none
  int growlLine = 0;                // the "growl" line that set growl; 0: none
  std::string lyric;                  // when the phonemes are to be converted
  std::vector<std::string> phonemes;  // given directly (or filled by the conversion)
  int line = 0;
};

struct ScoreFile {
  std::vector<ScoreFileNote> notes;
  double endMs = 0.0;  // end of the last note or rest
  int endLine = 0;     // the line of the last note or rest; 0 when there is none
};

// The highest note a score may sing (B8): see the format above.
inline constexpr std::int32_t kHighestNote = 119;
// The most bytes a score file may hold: far above any real score (one of 10,000 notes
// takes about 200 KiB), so that a device that never ends or a file that is no score is
// refused after this much is read, not read whole into memory.
inline constexpr std::size_t kMaxScoreBytes = std::size_t{16} << 20;

// Parses a score; false with *error ("3: unknown pitch 'H4'": the line, then the fault)
// on a fault.
bool ParseScore(const std::string& text, ScoreFile* score, std::string* error);
// Reads and parses a file; *error is "<path>:3: unknown pitch 'H4'" for a fault of a line,
// "<path> is a directory, not a score file", "<path> holds more than 16 MiB, ..." (more
// than kMaxScoreBytes, of which no more is read), or "cannot read <path>: <reason>" when the
// file cannot be read (the reason is the system's, e.g. "No such file or directory").
bool ReadScoreFile(const std::string& path, ScoreFile* score, std::string* error);
// Score text as a message quotes it: what shows as nothing or as a blank (control
// characters, a no-break space and the other Unicode spaces, a byte-order mark, zero-width
// and direction marks, variation selectors) is written "\u00A0" ("\x01" for an ASCII
// control character), and a byte that is not UTF-8 "\xFF"; the rest is kept as it is.
std::string ShownText(const std::string& text);
// "C4" -> 60, "c#4" -> 61, "Bb3" -> 58, "64" -> 64; -1 when not a pitch in 0..127 (the
// MIDI range; a score refuses those above kHighestNote).
std::int32_t ParsePitch(const std::string& text);
// "1.5" (beats at `tempo`) or "250ms" -> milliseconds; negative when not a length.
double ParseLength(const std::string& text, double tempo);

}  // namespace host
