/*
 * Tests phoneme symbols against a fixed vowel list by prefix, and cuts the stress suffix. Both
 * work on views of the caller's text without building new strings.
 */
#include "english_phonemes.h"

namespace r2er::eng {
namespace {

constexpr std::string_view kVowels[] = {"@",  "V",  "e",  "I",  "i:", "{",  "O:", "Q",
                                        "U",  "u:", "@r", "eI", "aI", "OI", "@U", "aU",
                                        "I@", "e@", "U@", "O@", "Q@", "Asp"};

}  // namespace

bool StartsWithVowelPhoneme(std::string_view phoneme) {
  for (const std::string_view vowel : kVowels) {
    if (phoneme.starts_with(vowel)) return true;
  }
  return false;
}

std::string_view StripStressSuffix(std::string_view phoneme) {
  // Without any '_', find gives npos and the whole phoneme is returned.
  return phoneme.substr(0, phoneme.find('_'));
}

}  // namespace r2er::eng
