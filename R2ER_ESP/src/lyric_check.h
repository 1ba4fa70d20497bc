// Checks of the Spanish module layer: whether a lyric is one Spanish word, and whether a
// transcription's syllables each hold one vowel.
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace r2er::esp {

// Replaces the escapes ("'a" -> á, ":u" -> ü, "~n" -> ñ, either letter case, always the
// lower-case letter) and accepts the lyric when it is one word (cut at blanks) of ASCII
// letters and á é í ó ú ü ñ (either case) holding at least one vowel (y counts). On
// success *word is the normalised word.
bool CheckLyric(std::string_view lyric, std::string* word);

// Every syllable is non-empty and holds exactly one of the letters a e i o u (the vowel
// phonemes; glides are written j, w, I, U).
bool CheckSyllableList(const std::vector<std::string>& syllables);

}  // namespace r2er::esp
