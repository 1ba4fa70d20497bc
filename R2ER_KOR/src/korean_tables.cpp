// The Korean module's tables.
#include "korean_tables.h"

#include <iterator>

#include "johab.h"

namespace r2er::kor {
namespace {

// Indexed by field value (0 to 29).
constexpr std::u16string_view kOnset[30] = {
    u"",   u"",    u"g",  u"g'", u"n", u"d",  u"d'", u"l", u"m",  u"b",
    u"b'", u"s",   u"s'", u"N",  u"c", u"c'", u"ch", u"k", u"t",  u"p",
    u"h",  u"",    u"",   u"",   u"",  u"",   u"sh", u"N", u"r",  u"sh'",
};
// Indexed by vowel field value like kOnset; an empty entry, such as those at 0 to 2, gives no
// vowel phoneme.
constexpr std::u16string_view kVowel[30] = {
    u"",  u"",   u"",   u"a",  u"e",  u"ja", u"je", u"7",  u"",   u"",
    u"e", u"j7", u"je", u"o",  u"oa", u"ue", u"",   u"",   u"ue", u"jo",
    u"u", u"u7", u"ue", u"ui", u"",   u"",   u"ju", u"M",  u"Mi", u"i",
};

// Each cluster reads as one plain coda sound: ㄳ and ㄺ as "gp", ㄵ and ㄶ as "np", ㄽ ㄾ and ㅎ as "dp",
// ㅀ as "rp", ㄻ ㄼ and ㄿ as "mp", ㅄ as "bp"; any value not listed, such as -1, gives empty.
std::u16string_view CodaOf(int coda) {
  switch (coda) {
    case kCG: case kCGG: case kCGS: case kCRG: case kCK: return u"gp";
    case kCN: case kCNJ: case kCNH: return u"np";
    case kCD: case kCRS: case kCRT: case kCS: case kCSS: case kCJ: case kCCh: case kCT:
    case kCH: return u"dp";
    case kCR: case kCRH: return u"rp";
    case kCRM: case kCRB: case kCRP: case kCM: return u"mp";
    case kCB: case kCBS: case kCP: return u"bp";
    case kCNg: return u"Np";
    default: return u"";
  }
}

// Both sides of each pair are three syllables, so a replacement never changes the phrase's length.
constexpr Replacement kReplacements[] = {
    {u"디귿이", u"디그시"}, {u"디귿을", u"디그슬"}, {u"디귿에", u"디그세"},
    {u"지읒이", u"지으시"}, {u"지읒을", u"지으슬"}, {u"지읒에", u"지으세"},
    {u"치읓이", u"치으시"}, {u"치읓을", u"치으슬"}, {u"치읓에", u"치으세"},
    {u"키읔이", u"키으기"}, {u"키읔을", u"키으글"}, {u"키읔에", u"키으게"},
    {u"티읕이", u"티으시"}, {u"티읕을", u"티으슬"}, {u"티읕에", u"티으세"},
    {u"피읖이", u"피으비"}, {u"피읖을", u"피으블"}, {u"피읖에", u"피으베"},
    {u"히읗이", u"히으시"}, {u"히읗을", u"히으슬"}, {u"히읗에", u"히으세"},
    {u"의견란", u"의견난"}, {u"임진란", u"임진난"}, {u"생산량", u"생산냥"},
    {u"결단력", u"결딴녁"}, {u"공권력", u"공꿘녁"}, {u"동원령", u"동원녕"},
    {u"상견례", u"상견녜"}, {u"횡단로", u"횡단노"}, {u"이원론", u"이원논"},
    {u"입원료", u"이붠뇨"}, {u"구근류", u"구근뉴"},
};
// Keeps the table at the 32 pairs the header states.
static_assert(std::size(kReplacements) == 32);

}  // namespace

// The range check keeps -1 and the extra onset values inside the array: -1 gives empty, and 28
// gives "r".
std::u16string_view OnsetPhoneme(int onset) {
  return onset >= 0 && onset < 30 ? kOnset[onset] : std::u16string_view();
}
std::u16string_view VowelPhoneme(int vowel) {
  return vowel >= 0 && vowel < 30 ? kVowel[vowel] : std::u16string_view();
}
std::u16string_view CodaPhoneme(int coda) { return CodaOf(coda); }

std::span<const Replacement> PhonemeReplacementTable() { return kReplacements; }

}  // namespace r2er::kor
