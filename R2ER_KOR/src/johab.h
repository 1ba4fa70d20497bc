// Hangul syllables taken apart into their Johab fields and put together again.
//
// A precomposed syllable (U+AC00 to U+D7A3) has an onset, a vowel and an optional coda.
// The fields carry the values of the standard Johab code (0x8000 + onset x 1024 +
// vowel x 32 + coda): onsets 2 (ㄱ) to 20 (ㅎ), vowels 3 (ㅏ) to 29 (ㅣ) with gaps, codas
// 2 (ㄱ) to 29 (ㅎ) with a gap at 18, and 1 for "no coda". In Fields an absent coda is -1,
// and a character that is no syllable has onset and vowel -1 as well.
// Thread safety: pure functions.
#pragma once

#include <cstdint>

namespace r2er::kor {

constexpr bool IsHangulSyllable(char16_t c) { return c >= 0xAC00 && c <= 0xD7A3; }

struct Fields {
  int onset = -1;
  int vowel = -1;
  int coda = -1;  // -1: none
  bool present() const { return onset >= 0; }
};

// Onset values.
enum Onset : int {
  kG = 2, kGG = 3, kN = 4, kD = 5, kDD = 6, kR = 7, kM = 8, kB = 9, kBB = 10, kS = 11,
  kSS = 12, kNg = 13, kJ = 14, kJJ = 15, kCh = 16, kK = 17, kT = 18, kP = 19, kH = 20,
};
// Vowel values.
enum Vowel : int {
  kA = 3, kAe = 4, kYa = 5, kYae = 6, kEo = 7, kE = 10, kYeo = 11, kYe = 12, kO = 13, kWa = 14,
  kWae = 15, kOe = 18, kYo = 19, kU = 20, kWeo = 21, kWe = 22, kWi = 23, kYu = 26, kEu = 27,
  kUi = 28, kI = 29,
};
// Coda values.
enum Coda : int {
  kNoCoda = 1, kCG = 2, kCGG = 3, kCGS = 4, kCN = 5, kCNJ = 6, kCNH = 7, kCD = 8, kCR = 9,
  kCRG = 10, kCRM = 11, kCRB = 12, kCRS = 13, kCRT = 14, kCRP = 15, kCRH = 16, kCM = 17,
  kCB = 19, kCBS = 20, kCS = 21, kCSS = 22, kCNg = 23, kCJ = 24, kCCh = 25, kCK = 26,
  kCT = 27, kCP = 28, kCH = 29,
};

// The fields of c; all -1 when c is no precomposed syllable.
Fields DecomposeJohab(char16_t c);
// The syllable of the fields (a negative field counts as 0, a coda of 0 or 1 as none), or
// 0 when they make no syllable.
char16_t ComposeJohab(const Fields& fields);
// The Johab code of a precomposed syllable (0 for any other character).
std::uint16_t JohabCode(char16_t c);

}  // namespace r2er::kor
