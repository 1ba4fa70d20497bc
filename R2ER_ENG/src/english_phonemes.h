// The English phoneme notation: vowel test and stress suffix.
// Thread safety: pure functions.
#pragma once

#include <string_view>

namespace r2er::eng {

// Whether the phoneme starts with one of the vowels @ V e I i: { O: Q U u: @r eI aI OI @U
// aU I@ e@ U@ O@ Q@ Asp (so "@r_0" and "e@" are vowels).
bool StartsWithVowelPhoneme(std::string_view phoneme);

// The phoneme up to its first '_' ("@U_1" -> "@U").
std::string_view StripStressSuffix(std::string_view phoneme);

}  // namespace r2er::eng
