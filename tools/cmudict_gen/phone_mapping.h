// Maps the phones of a Festival CMU lexicon syllable onto the English module's phoneme
// inventory:
// - vowels: ax @, ah V, eh e, ih I, iy i:, ae {, ao O:, aa Q, uh U, uw u:, er @r, ey eI,
//   ay aI, oy OI, ow @U, aw aU; a vowel followed by r in the same syllable becomes one
//   r-coloured vowel (ih/iy I@, eh/ey e@, uh/uw U@, ao/ow O@, aa Q@); every vowel carries
//   its syllable's stress as "_0", "_1" or "_2";
// - stops in the syllable's onset take their aspirated or released form (p t k -> ph th kh,
//   b d g -> bh dh gh) except right after s; l in the onset is l0, in the coda l;
// - ng N, hh h, sh S, zh Z, jh dZ, ch tS, y j, th T, dh D; other consonants keep their name.
#pragma once

#include <string>
#include <vector>

#include "festival_lexicon.h"

namespace cmudict {

bool IsSourceVowel(const std::string& phone);

// The symbols of one syllable, or false when it does not hold exactly one vowel or holds a
// phone outside the lexicon's set.
bool MapSyllable(const SourceSyllable& syllable, std::vector<std::string>* symbols);

}  // namespace cmudict
