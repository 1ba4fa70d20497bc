/*
 * Holds the constant pairs of pronunciation symbols and sample words that the module hands out
 * once initialised.
 */
#include "udm/symbol_samples.h"

#include "platform/wide.h"

namespace udm {
namespace {

// Symbol, sample word, alternating.
constexpr const platform::wchar* kTexts[2 * kSymbolSampleCount] = {
    u"@",  u"aline",  u"V",  u"strut",   u"e",  u"them",  u"I",  u"kit",
    u"i:", u"beef",   u"{",  u"trap",    u"O:", u"taught", u"Q", u"lot",
    u"U",  u"put",    u"u:", u"boot",    u"@r", u"maker", u"eI", u"pay off",
    u"aI", u"buy",    u"OI", u"boy",     u"@U", u"oat",   u"aU", u"loud",
    u"I@", u"player", u"e@", u"bear",    u"U@", u"poor",  u"O@", u"pour",
    u"Q@", u"star",   u"w",  u"way",     u"j",  u"yell",  u"b",  u"rob",
    u"d",  u"bad",    u"g",  u"bag",     u"bh", u"big",   u"dh", u"dog",
    u"gh", u"god",    u"dz", u"godzilla", u"dZ", u"jeans", u"v", u"vote",
    u"D",  u"their",  u"z",  u"resort",  u"Z",  u"Asia",  u"m",  u"mind",
    u"n",  u"night",  u"N",  u"hunger",  u"r",  u"rip",   u"l",  u"feel",
    u"l0", u"list",   u"p",  u"dip",     u"t",  u"sit",   u"k",  u"rock",
    u"ph", u"peace",  u"th", u"tree",    u"kh", u"kiss",  u"tS", u"touch",
    u"f",  u"feel",   u"T",  u"think",   u"s",  u"sleep", u"S",  u"ship",
    u"h",  u"hat",
};

// The array is sized 2 * kSymbolSampleCount, so the initializer must hold exactly 53 pairs. More
// would not compile, and fewer would leave null pointers at the end.
constexpr Osmira4::PronunciationSymbolSamples kSamples{kSymbolSampleCount, kTexts};

}  // namespace

// Returns a reference to constant data of static storage, valid for the whole process.
const Osmira4::PronunciationSymbolSamples& SymbolSamples() { return kSamples; }

}  // namespace udm
