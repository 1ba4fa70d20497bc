// Spreads a word's pronunciation over the notes (lyric pieces) it is sung on, one vowel per
// note.
//
// The phonemes are walked in order, filling the pieces one after the other: a piece that
// is exactly "-" (a held note) gets "-" and counts as a vowel; a piece that is exactly "/"
// gets "-" and every remaining phoneme; any other piece takes phonemes until one ends it:
// (a) a vowel before a "-" or "/" piece, (b) a vowel before a vowel, (c) a vowel before a
// consonant and a vowel, (d) a consonant after a vowel (one that did not itself end a
// piece) and before a consonant, with a vowel still to come. Stress suffixes are cut.
// The spread fails when the vowels do not match the pieces one to one.
// Thread safety: pure function.
#pragma once

#include <string_view>
#include <vector>

namespace r2er::eng {

// The phonemes of each piece, views into `pronunciation` (or the literal "-").
using PiecePhonemes = std::vector<std::vector<std::string_view>>;

// At most this many phonemes of a pronunciation are read.
inline constexpr std::size_t kMaxPronunciationPhonemes = 128;

// False when the vowels and the pieces do not match (the caller then sings the default on
// every piece); otherwise one non-empty phoneme list per piece.
bool SpreadPronunciation(const std::vector<std::string_view>& pieces,
                         std::string_view pronunciation, PiecePhonemes* out);

// The phonemes of a pronunciation (split at blanks, at most kMaxPronunciationPhonemes).
std::vector<std::string_view> SplitPhonemes(std::string_view pronunciation);

}  // namespace r2er::eng
