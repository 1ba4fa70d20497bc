// Stress assignment of the Spanish transcription: the stressed vowel of a word (with its
// "_" boundaries and "-" syllable marks) gets its written accent.
// Thread safety: pure functions over constant tables.
#pragma once

#include <string>
#include <string_view>

namespace r2er::esp {

// Whether `word` (lower-case Windows-1252, no marks) is a function word that takes no stress
// unless written with an accent (de, la, que, cuando, ...).
bool IsUnstressedWord(std::string_view word);

// The stressed syllable's nucleus of `word` accented:
// - a word already holding á é í ó ú is left as it is;
// - an unstressed function word (IsUnstressedWord(writtenWord)) is left as it is;
// - a word of one syllable is stressed; a longer word ending in a vowel, "n" or "s" is
//   stressed on its second-last syllable, otherwise on its last.
// The nucleus of a syllable: its one vowel; of a vowel pair, the open vowel (ai -> ái,
// ia -> iá; iu -> iú, ui -> uí); of three vowels, the middle a, e or o.
std::string AssignStress(std::string_view word, std::string_view writtenWord);

// Accents the nucleus of one syllable (see AssignStress); a syllable without a plain vowel
// is returned unchanged.
std::string StressSyllable(std::string_view syllable);

}  // namespace r2er::esp
