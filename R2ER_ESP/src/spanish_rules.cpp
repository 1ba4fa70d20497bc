// The six built-in rule lists of the Spanish module (125 rules), as rule texts.
//
// The texts are written here in UTF-8 and converted to Windows-1252 when the tables are
// loaded, so the parser sees one byte per character. Order matters: LoadRuleTables adds
// each list's rules in the order written.
#include "spanish_rules.h"

#include <span>

#include "western.h"

namespace r2er::esp {
namespace {

// LetterToSoundRules (27 rules).
constexpr std::string_view kLetterToSoundRules[] = {
    ",, ,, ,, c,, !eéiíh,, ,, ,, ,,\nk0.",
    ",, ,, ,, c,, eéií,, ,, ,, ,,\nz0.",
    ",, ,, ,, g,, eéií,, ,, ,, ,,\nx0.",
    ",, ,, ,, h,, ,, ,, ,, ,,\n.",
    ",, _aáeéiíoóuú-,, h,, i,, aeou,, ,, ,, ,,\ny0.",
    ",, _aeiou-,, h,, i,, áéóú,, ,, ,, ,,\ny0.",
    ",, ,, _aáeéiíoóú-,, i,, aeou,, ,, ,, ,,\ny0.",
    ",, !gq,, u,, i,, aeou,, ,, ,, ,,\ny0.",
    ",, ,, _aeio-,, i,, áéóú,, ,, ,, ,,\ny0.",
    ",, !gq,, u,, i,, áéóú,, ,, ,, ,,\ny0.",
    ",, ,, ,, j,, !_,, ,, ,, ,,\nx0.",
    ",, ,, !l,, l,, l,, ,, ,, ,,\nL0.",
    ",, ,, l,, l,, ,, ,, ,, ,,\n.",
    ",, ,, ,, n,, vm,, ,, ,, ,,\nm0.",
    ",, ,, ,, q,, ,, ,, ,, ,,\nk0.",
    ",, ,, _lnsz-mñ,, r,, !r,, ,, ,, ,,\nR0.",
    ",, ,, ,, r,, r,, ,, ,, ,,\nR0.",
    ",, ,, r,, r,, !r,, ,, ,, ,,\n.",
    ",, ,, ,, ü,, ,, ,, ,, ,,\nu0.",
    ",, ,, qg,, u,, eéií,, ,, ,, ,,\n.",
    ",, _aáeéiíoóuú-,, h,, u,, aeoi,, ,, ,, ,,\nw0.",
    ",, _aeiou-,, h,, u,, áéóí,, ,, ,, ,,\nw0.",
    ",, ,, _aáeéiíoóuú-,, u,, aeoi,, ,, ,, ,,\nw0.",
    ",, ,, _aeiou-,, u,, áéóí,, ,, ,, ,,\nw0.",
    ",, ,, ,, v,, ,, ,, ,, ,,\nb0.",
    ",, ,, ,, x,, !_,, ,, ,, ,,\nk0,s0.",
    ",, ,, ,, y,, !aáeéiíoóuú_,, ,, ,, ,,\ni0.",
};

// SyllableBoundaryRules (21 rules).
constexpr std::string_view kSyllableBoundaryRules[] = {
    ",, ,, áaéeíióoúu,, ptkbdygcfzsxmnñlLrRw,, aeiou,, ,, ,, ,,\n-0,=0.",
    ",, ,, aeiou,, ptkbdygcfzsxmnñlLrRw,, áéíóú,, ,, ,, ,,\n-0,=0.",
    ",, ,, aáeéiíoóuú,, ptkbdygcfzsxmnñlLrRw,, y,, _,, ,, ,,\n-0,=0.",
    ",, ,, aáeéiíoóuú,, pkbgf,, rl,, ,, ,, ,,\n-0,=0.",
    ",, ,, aáeéiíoóuú,, dt,, r,, ,, ,, ,,\n-0,=0.",
    ",, ,, bdknlr,, s,, aáeéiíoóuú,, ,, ,, ,,\n-0,=0.",
    ",, ,, szxcmñL,, !aáeéiíoóuú_,, ,, ,, ,, ,,\n-0,=0.",
    ",, ,, bk,, !aáeéiíoóuúrls_,, ,, ,, ,, ,,\n-0,=0.",
    ",, ,, pgf,, !aáeéiíoóuúrl_,, ,, ,, ,, ,,\n-0,=0.",
    ",, ,, d,, !aáeéiíoóuúrs_,, ,, ,, ,, ,,\n-0,=0.",
    ",, ,, t,, !aáeéiíoóuúr_,, ,, ,, ,, ,,\n-0,=0.",
    ",, ,, nlr,, !aáeéiíoóuús_,, ,, ,, ,, ,,\n-0,=0.",
    ",, ,, aeo,, áéó,, ,, ,, ,, ,,\n-0,=0.",
    ",, ,, aáeéoó,, aeo,, ,, ,, ,, ,,\n-0,=0.",
    ",, ,, íú,, aeo,, ,, ,, ,, ,,\n-0,=0.",
    ",, ,, aeo,, íú,, ,, ,, ,, ,,\n-0,=0.",
    ",, ,, i,, íi,, ,, ,, ,, ,,\n-0,=0.",
    ",, ,, í,, i,, ,, ,, ,, ,,\n-0,=0.",
    ",, ,, u,, úu,, ,, ,, ,, ,,\n-0,=0.",
    ",, ,, ú,, u,, ,, ,, ,, ,,\n-0,=0.",
    ",, g,, i,, ó,, ,, ,, ,, ,,\n-0,=0.",
};

// BoundaryRepairRules (11 rules).
constexpr std::string_view kBoundaryRepairRules[] = {
    ",, ,, _,, s,, -,, ,, ,, ,,\ne0,=0.",
    ",, ,, _,, !aáeéiíoóuús,, -,, ,, ,, ,,\n.",
    ",, ,, -,, !aáeéiíoóuúsf,, -,, ,, ,, ,,\n.",
    ",, ,, -,, !aáeéiíoóuúsfy,, _,, ,, ,, ,,\n.",
    ",, ,, aáeéiíoóuú,, p,, -,, p,, !-_,, ,,\n.",
    ",, ,, aáeéiíoóuú,, t,, -,, t,, !-_,, ,,\n.",
    ",, ,, aáeéiíoóuú,, k,, -,, k,, !-_s,, ,,\n.",
    ",, ,, ,, s,, -,, s,, ,, ,,\n.",
    ",, ,, ,, f,, -,, f,, ,, ,,\n.",
    ",, ,, -,, bdknlr,, s,, ,, ,, ,,\n.",
    ",, ,, aáeéiíoóuú,, L,, -_,, ,, ,, ,,\nl0.",
};

// BoundaryCleanupRules (6 rules).
constexpr std::string_view kBoundaryCleanupRules[] = {
    ",, ,, ,, -,, f,, -_,, ,, ,,\n.",
    ",, ,, ,, -,, s,, -_,, ,, ,,\n.",
    ",, ,, ,, -,, y,, _,, ,, ,,\n.",
    ",, ,, _,, -,, !-_fsy,, ,, ,, ,,\n.",
    ",, ,, ,, -,, -,, ,, ,, ,,\n.",
    ",, ,, ,, -,, -,, ,, ,, ,,\n.",
};

// WordFinalRules (3 rules).
constexpr std::string_view kWordFinalRules[] = {
    ",, ,, ,, j,, _,, ,, ,, ,,\nx0.",
    ",, ,, ,, x,, _,, ,, ,, ,,\nk0,s0.",
    ",, ,, ,, y,, _,, ,, ,, ,,\ni0.",
};

// AllophoneRules (57 rules).
constexpr std::string_view kAllophoneRules[] = {
    ",, ,, ,, b,, -,, bdgynñlLRw,, ,, ,,\nB0.",
    ",, ,, ,, b,, _,, ,, ,, ,,\nB0.",
    ",, ,, ,, b,, s,, -,, bdgymnñlLRw,, ,,\nB0.",
    ",, ,, ,, b,, -,, ptkcfzsx,, ,, ,,\nP0.",
    ",, ,, ,, b,, s,, -,, ptkcfzx,, ,,\nP0.",
    ",, ,, ,, b,, s,, _,, ,, ,,\nP0.",
    ",, ,, ,, b,, -,, m,, ,, ,,\nm0.",
    ",, !mn,, -,, b,, !-_s,, ,, ,, ,,\nB0.",
    ",, ,, ,, d,, -,, bdgymnñlLRw,, ,, ,,\nD0.",
    ",, ,, ,, d,, _,, ,, ,, ,,\nD0.",
    ",, ,, ,, d,, s,, -,, bdgymnñlLRw,, ,,\nD0.",
    ",, ,, ,, d,, -,, ptkcfzsx,, ,, ,,\nT0.",
    ",, ,, ,, d,, s,, -,, ptkcfzx,, ,,\nT0.",
    ",, ,, ,, d,, s,, _,, ,, ,,\nT0.",
    ",, !mnl,, -,, d,, !-_s,, ,, ,, ,,\nD0.",
    ",, !mnl,, -,, y,, ,, ,, ,, ,,\nj0.",
    ",, ,, ,, g,, -,, bdgymnñlLRw,, ,, ,,\nG0.",
    ",, ,, ,, g,, _,, ,, ,, ,,\nG0.",
    ",, ,, ,, g,, s,, -,, bdgylLmnñRw,, ,,\nG0.",
    ",, ,, ,, g,, -,, ptkcfzsx,, ,, ,,\nK0.",
    ",, ,, ,, g,, s,, -,, ptkcfzx,, ,,\nK0.",
    ",, ,, ,, g,, s,, _,, ,, ,,\nK0.",
    ",, !mn,, -,, g,, !-_s,, ,, ,, ,,\nG0.",
    ",, ,, ,, p,, -,, dgymnñlLRw,, ,, ,,\nB0.",
    ",, ,, ,, p,, s,, -,, bdgylLmnñRw,, ,,\nB0.",
    ",, ,, ,, p,, -,, fzsx,, ,, ,,\nP0.",
    ",, ,, ,, p,, s,, -,, ptkcfzx,, ,,\nP0.",
    ",, ,, ,, p,, s,, _,, ,, ,,\nP0.",
    ",, ,, ,, t,, -,, bgymnñlLRw,, ,, ,,\nD0.",
    ",, ,, ,, t,, s,, -,, bdgylLmnñRw,, ,,\nT0.",
    ",, ,, ,, t,, -,, fzsx,, ,, ,,\nT0.",
    ",, ,, ,, t,, s,, -,, ptkcfzx,, ,,\nT0.",
    ",, ,, ,, t,, s,, _,, ,, ,,\nT0.",
    ",, z,, -,, t,, !-s,, ,, ,, ,,\nv0.",
    ",, ,, ,, k,, -,, bdymnñlLRw,, ,, ,,\nG0.",
    ",, ,, ,, k,, s,, -,, bdgylLmnñRw,, ,,\nG0.",
    ",, ,, ,, k,, -,, fzsx,, ,, ,,\nK0.",
    ",, ,, ,, k,, s,, -,, ptkcfzx,, ,,\nK0.",
    ",, ,, ,, k,, s,, _,, ,, ,,\nK0.",
    ",, ,, ,, n,, -,, f,, ,, ,,\nM0.",
    ",, ,, ,, n,, -,, z,, ,, ,,\nq0.",
    ",, ,, ,, n,, -,, td,, ,, ,,\nQ0.",
    ",, ,, ,, n,, -,, ycñL,, ,, ,,\nÑ0.",
    ",, ,, ,, n,, -,, kgxw,, ,, ,,\nN0.",
    ",, ,, ,, l,, -,, z,, ,, ,,\nV0.",
    ",, ,, ,, l,, -,, td,, ,, ,,\nC0.",
    ",, ,, ,, l,, -,, ycñ,, ,, ,,\nJ0.",
    ",, ,, ,, z,, -,, bdgylLmnñRw,, ,, ,,\nZ0.",
    ",, ,, ,, s,, -,, bgylLmnñw,, ,, ,,\nS0.",
    ",, ,, ,, s,, -,, d,, ,, ,,\nç0.",
    ",, ,, ,, s,, -,, t,, ,, ,,\nÇ0.",
    ",, ,, aáeéiíoóuú,, s,, -,, R,, ,, ,,\nH0.",
    ",, ,, !aáeéiíoóuú,, s,, -,, R,, ,, ,,\n.",
    ",, ,, ,, i,, aáeéoóuú,, ,, ,, ,,\nI0.",
    ",, ,, aáeéoóú,, i,, !aáeéoóuú,, ,, ,, ,,\nI0.",
    ",, ,, ,, u,, aáeéiíoó,, ,, ,, ,,\nU0.",
    ",, ,, aáeéoóí,, u,, !aáeéiíoó,, ,, ,, ,,\nU0.",
};
// The span binds straight to each constexpr array and takes its length from it, so a rule added to
// or removed from an array needs no change here. Texts are added one at a time in array order.
void AddAll(RuleList& list, std::span<const std::string_view> texts) {
  for (const std::string_view text : texts) list.AddRuleText(ToWestern(text));
}

}  // namespace

// The lists are filled in the order TranscribeWord applies them, with stress falling between
// boundary cleanup and word-final. An EngineError from any text stops loading at once. Every
// earlier list is then complete, the failing list holds only the rules before the bad text, and
// the later lists stay empty.
void LoadRuleTables(SpanishRuleLists& lists) {
  AddAll(lists.letterToSound, kLetterToSoundRules);
  AddAll(lists.syllableBoundary, kSyllableBoundaryRules);
  AddAll(lists.boundaryRepair, kBoundaryRepairRules);
  AddAll(lists.boundaryCleanup, kBoundaryCleanupRules);
  AddAll(lists.wordFinal, kWordFinalRules);
  AddAll(lists.allophone, kAllophoneRules);
}

}  // namespace r2er::esp
