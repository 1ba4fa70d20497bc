// Johab fields from the Unicode syllable index: U+AC00 + (onset x 21 + vowel) x 28 + coda,
// with the three indices mapped onto the Johab field values.
#include "johab.h"

namespace r2er::kor {
namespace {

constexpr char16_t kFirst = 0xAC00;
constexpr int kVowels = 21, kCodas = 28;

// Johab value of each Unicode vowel index (ㅏ ㅐ ㅑ ㅒ ㅓ ㅔ ㅕ ㅖ ㅗ ㅘ ㅙ ㅚ ㅛ ㅜ ㅝ ㅞ ㅟ ㅠ ㅡ ㅢ ㅣ).
constexpr int kVowelValue[kVowels] = {3,  4,  5,  6,  7,  10, 11, 12, 13, 14, 15,
                                      18, 19, 20, 21, 22, 23, 26, 27, 28, 29};

// Unicode index of a field value, or -1.
int OnsetIndex(int value) { return value >= 2 && value <= 20 ? value - 2 : -1; }
int VowelIndex(int value) {
  for (int i = 0; i < kVowels; ++i) {
    if (kVowelValue[i] == value) return i;
  }
  return -1;
}
int CodaIndex(int value) {  // 0 for none
  if (value <= 1) return 0;
  if (value <= 17) return value - 1;
  if (value >= 19 && value <= 29) return value - 2;
  return -1;
}

}  // namespace

Fields DecomposeJohab(char16_t c) {
  if (!IsHangulSyllable(c)) return {};
  const int index = c - kFirst;
  const int coda = index % kCodas;
  Fields f;
  f.onset = index / (kVowels * kCodas) + 2;
  f.vowel = kVowelValue[(index / kCodas) % kVowels];
  f.coda = coda == 0 ? -1 : (coda <= 16 ? coda + 1 : coda + 2);
  return f;
}

char16_t ComposeJohab(const Fields& fields) {
  const int onset = OnsetIndex(fields.onset < 0 ? 0 : fields.onset);
  const int vowel = VowelIndex(fields.vowel < 0 ? 0 : fields.vowel);
  const int coda = CodaIndex(fields.coda < 0 ? 0 : fields.coda);
  if (onset < 0 || vowel < 0 || coda < 0) return 0;
  return static_cast<char16_t>(kFirst + (onset * kVowels + vowel) * kCodas + coda);
}

std::uint16_t JohabCode(char16_t c) {
  const Fields f = DecomposeJohab(c);
  if (!f.present()) return 0;
  const int coda = f.coda < 0 ? kNoCoda : f.coda;
  return static_cast<std::uint16_t>(0x8000 + f.onset * 1024 + f.vowel * 32 + coda);
}

}  // namespace r2er::kor
