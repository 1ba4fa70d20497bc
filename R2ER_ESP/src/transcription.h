// Transcription of a Spanish lyric (Windows-1252, validated by the module) into
// syllabified phonemes and the syllabified written form.
//
// Per word: "_" boundaries, a syllable mark before the future and conditional endings of
// the -air and -oir verbs, lower-casing, the six rule lists with the stress assignment
// after the fourth, a hiatus split, alignment of the sounds back to the letters, and the
// mapping of the internal letters to output phoneme symbols. The result is a bracketed
// text, one "[...]" per word, syllables separated by " . ", the symbols of a syllable by
// blanks and a stressed syllable preceded by a double quotation mark and a blank:
//     casa -> [" k a . s a]        written form ca-sa
// Thread safety: pure functions over the read-only converter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rule_list.h"
#include "spanish_converter.h"

namespace r2er::esp {

struct Transcription {
  std::string text;     // the bracketed transcription, words separated by a blank
  std::string written;  // the syllabified written forms ("ca-sa"), words separated by a blank
};

// The future and conditional endings of the -air and -oir verbs, in Windows-1252, each
// ending in the word boundary "_" (for SpanishConverter::airOirEndings).
std::vector<std::string> LoadAirOirEndings();

// Transcribes every word (cut at blanks) of `lyric`. Throws EngineError.
Transcription TranscribeLyric(const SpanishConverter& converter, std::string_view lyric);

// Hiatus split: a second plain vowel (a e i o u á é í ó ú) inside one syllable gets a "-"
// in front of it, and the count of the letter covering the character before it grows by 1.
// Throws EngineError when no letter covers that character.
std::string SplitHiatus(std::string_view sounds, LetterCounts& counts);

// The letters of `written` (one count each) cut into syllables where their runs of sounds
// hold a "-": before the letter when its run starts with the mark, after it otherwise. The
// boundary marks "_" and "-" of the written word are not letters and are not written.
// Throws EngineError when the counts do not fit the letters or the sounds.
std::string AlignOrthography(std::string_view written, std::string_view sounds,
                             const LetterCounts& counts);

// The bracketed transcription of sound strings (words separated by a blank, syllables by
// "-"): longest match of the three-, two- and one-letter maps, accents marking stress.
std::string MapOutputSymbols(const SpanishConverter& converter, std::string_view words);

// Cuts a bracketed text of several words at "] [" and strips the outer brackets.
std::vector<std::string> SplitBracketedSyllables(std::string_view text);

// Cuts one word's transcription (without brackets) at " . "; with removeStress, the stress
// marks (a double quotation mark or "%" followed by a blank) are removed first.
std::vector<std::string> SplitTranscriptionSyllables(std::string_view word, bool removeStress);

}  // namespace r2er::esp
