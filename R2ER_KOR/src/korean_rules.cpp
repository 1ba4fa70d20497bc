// The steps of a Korean phrase conversion.
#include "korean_rules.h"

#include <initializer_list>

#include "johab.h"
#include "korean_tables.h"
#include "r2er/char_tests.h"

namespace r2er::kor {
namespace {

bool In(int value, std::initializer_list<int> set) {
  for (const int v : set) {
    if (v == value) return true;
  }
  return false;
}

// The tense onset of a plain one (ㄱ ㄷ ㅂ ㅅ ㅈ), else the onset itself.
int Tensed(int onset) {
  switch (onset) {
    case kG: return kGG;
    case kD: return kDD;
    case kB: return kBB;
    case kS: return kSS;
    case kJ: return kJJ;
    default: return onset;
  }
}

// The onset a single final consonant becomes when it moves to the next syllable, or -1.
int LiaisonOnset(int coda) {
  switch (coda) {
    case kCG: return kG;
    case kCGG: return kGG;
    case kCN: return kN;
    case kCD: return kD;
    case kCR: return kR;
    case kCM: return kM;
    case kCB: return kB;
    case kCS: return kS;
    case kCSS: return kSS;
    case kCJ: return kJ;
    case kCCh: return kCh;
    case kCK: return kK;
    case kCT: return kT;
    case kCP: return kP;
    case kCH: return kH;
    default: return -1;
  }
}

// A cluster before ㅇ: the consonant that stays and the one that moves on.
struct ClusterSplit {
  int cluster, stays, moves;
};
constexpr ClusterSplit kClusterLiaison[] = {
    {kCGS, kCG, kSS}, {kCNJ, kCN, kJ}, {kCNH, kCN, kH},  {kCRG, kCR, kG},
    {kCRM, kCR, kM},  {kCRB, kCR, kB}, {kCRS, kCR, kSS}, {kCRT, kCR, kT},
    {kCRP, kCR, kP},  {kCRH, kCR, kH}, {kCBS, kCB, kSS},
};

// The syllable pairs of the second pass over the result text.
class RuleWalker {
 public:
  RuleWalker(std::u16string* text, const std::vector<std::uint8_t>& placeholder)
      : text_(*text), placeholder_(placeholder) {}

  // Fields of syllable j: absent outside the text, for a placeholder, a blank or "-".
  Fields At(std::ptrdiff_t j) const {
    if (j < 0 || static_cast<std::size_t>(j) >= text_.size()) return {};
    if (placeholder_[static_cast<std::size_t>(j)]) return {};
    return DecomposeJohab(text_[static_cast<std::size_t>(j)]);
  }
  // Writes syllable j back; a combination that is no syllable leaves the text unchanged.
  void Set(std::ptrdiff_t j, const Fields& f) {
    if (j < 0 || static_cast<std::size_t>(j) >= text_.size()) return;
    if (const char16_t c = ComposeJohab(f)) text_[static_cast<std::size_t>(j)] = c;
  }
  char16_t Char(std::ptrdiff_t j) const {
    return (j < 0 || static_cast<std::size_t>(j) >= text_.size()) ? 0 : text_[static_cast<std::size_t>(j)];
  }

  void Pair(std::ptrdiff_t j);

 private:
  std::u16string& text_;
  const std::vector<std::uint8_t>& placeholder_;
};

void RuleWalker::Pair(std::ptrdiff_t j) {
  Fields cur = At(j), next = At(j + 1);
  const std::ptrdiff_t k = j + 1;
  auto update = [&](const Fields& c, const Fields& n) {
    Set(j, c);
    Set(k, n);
    cur = At(j);
    next = At(k);
  };
  const bool hasCur = cur.present(), hasNext = next.present();

  // 1. ㅢ after a consonant is read ㅣ.
  if (hasCur && cur.onset != kNg && cur.vowel == kUi) {
    Fields c = cur;
    c.vowel = kI;
    update(c, next);
  }
  if (!hasCur) return;  // every further step looks at the current syllable's coda

  // 2. ㄷ before ㅎ: ㅊ before ㅣ, else ㅌ.
  if (hasNext && cur.coda == kCD && next.onset == kH) {
    Fields c = cur, n = next;
    c.coda = -1;
    n.onset = next.vowel == kI ? kCh : kT;
    update(c, n);
  }
  // 3. Aspiration before ㅎ.
  if (hasNext && next.onset == kH) {
    int onset = -1;
    if (cur.coda == kCG) onset = kK;
    else if (cur.coda == kCS || cur.coda == kCT) onset = kT;
    else if (cur.coda == kCJ || cur.coda == kCCh) onset = next.vowel == kI ? kCh : kT;
    else if (cur.coda == kCB) onset = kP;
    if (onset >= 0) {
      Fields c = cur, n = next;
      c.coda = -1;
      n.onset = onset;
      update(c, n);
    }
  }
  // 4. ㅎ (alone or in ㄶ ㅀ) before ㄱ ㄷ ㅈ ㅅ aspirates them; before ㄴ it is read ㄴ.
  if (hasNext && In(cur.coda, {kCH, kCNH, kCRH})) {
    int onset = -1;
    if (next.onset == kG) onset = kK;
    else if (next.onset == kD) onset = kT;
    else if (next.onset == kJ) onset = kCh;
    else if (next.onset == kS) onset = kSS;
    Fields c = cur, n = next;
    if (onset >= 0) {
      c.coda = cur.coda == kCNH ? kCN : cur.coda == kCRH ? kCR : -1;
      n.onset = onset;
      update(c, n);
    } else if (next.onset == kN) {
      c.coda = cur.coda == kCRH ? kCR : kCN;
      update(c, n);
    }
  }
  // 5. ㅎ before ㅇ is silent; ㄶ ㅀ give their first consonant to the next syllable.
  if (hasNext && next.onset == kNg && In(cur.coda, {kCH, kCNH, kCRH})) {
    Fields c = cur, n = next;
    if (cur.coda == kCNH) n.onset = kN;
    if (cur.coda == kCRH) n.onset = kR;
    c.coda = -1;
    update(c, n);
  }
  // 6. Liaison: a final consonant before ㅇ moves on (a cluster gives its second part).
  if (hasNext && next.onset == kNg) {
    Fields c = cur, n = next;
    const int moved = LiaisonOnset(cur.coda);
    if (moved >= 0) {
      n.onset = moved;
      if (next.vowel == kI && moved == kD) n.onset = kJ;
      if (next.vowel == kI && moved == kT) n.onset = kCh;
      c.coda = -1;
      update(c, n);
    } else {
      for (const ClusterSplit& split : kClusterLiaison) {
        if (split.cluster != cur.coda) continue;
        c.coda = split.stays;
        n.onset = (split.cluster == kCRT && next.vowel == kI) ? kCh : split.moves;
        update(c, n);
        break;
      }
    }
  }
  // 7. ㄹ after ㅁ ㅇ ㄱ ㅂ is read ㄴ.
  if (hasNext && next.onset == kR && In(cur.coda, {kCM, kCNg, kCG, kCB})) {
    Fields n = next;
    n.onset = kN;
    update(cur, n);
  }
  // 8. Nasalisation before ㄴ or ㅁ.
  if (hasNext && (next.onset == kN || next.onset == kM)) {
    Fields c = cur;
    if (In(cur.coda, {kCG, kCGG, kCK, kCGS, kCRG})) c.coda = kCNg;
    else if (In(cur.coda, {kCD, kCS, kCSS, kCJ, kCCh, kCT, kCH})) c.coda = kCN;
    else if (In(cur.coda, {kCB, kCP, kCRB, kCRP, kCBS})) c.coda = kCM;
    if (c.coda != cur.coda) update(c, next);
  }
  // 9. ㄴ and ㄹ next to each other are both read ㄹ.
  if (hasNext && ((cur.coda == kCN && next.onset == kR) || (cur.coda == kCR && next.onset == kN))) {
    Fields c = cur, n = next;
    c.coda = kCR;
    n.onset = kR;
    update(c, n);
  } else if (hasNext && (cur.coda == kCRT || cur.coda == kCRH) && next.onset == kN) {
    Fields n = next;
    n.onset = kR;
    update(cur, n);
  }
  // 10. Final neutralisation (not before ㅇ).
  if (!hasNext || next.onset != kNg) {
    Fields c = cur;
    if (In(cur.coda, {kCGG, kCK})) c.coda = kCG;
    else if (In(cur.coda, {kCS, kCSS, kCJ, kCCh, kCT})) c.coda = kCD;
    else if (cur.coda == kCP) c.coda = kCB;
    if (c.coda != cur.coda) update(c, next);
  }
  // 11. ㄺ before ㄱ is read ㄹ ㄲ (but for 닭 삵 칡 흙); clusters tense the next onset.
  const char16_t self = Char(j);
  if (hasNext && cur.coda == kCRG && next.onset == kG && self != u'닭' && self != u'삵' &&
      self != u'칡' && self != u'흙') {
    Fields c = cur, n = next;
    c.coda = kCR;
    n.onset = kGG;
    update(c, n);
  }
  if (hasNext && In(cur.coda, {kCGS, kCRG, kCRB, kCRP, kCBS}) && Tensed(next.onset) != next.onset) {
    Fields n = next;
    n.onset = Tensed(next.onset);
    update(cur, n);
  }
  const bool beforeNg = hasNext && next.onset == kNg;
  // 12. Cluster reduction.
  if (!beforeNg) {
    Fields c = cur, n = next;
    if (cur.coda == kCGS) {
      c.coda = kCG;
    } else if (cur.coda == kCNJ) {
      c.coda = kCN;
      if (hasNext && next.onset == kH) n.onset = kCh;
    } else if (cur.coda == kCRB && hasNext && next.onset == kH) {
      c.coda = kCR;
      n.onset = kP;
    } else if (In(cur.coda, {kCRB, kCRS, kCRT})) {
      const char16_t after = Char(k);
      const bool bap = self == u'밟' && hasNext;
      const bool neolb = self == u'넓' && (after == u'죽' || after == u'쭉' || after == u'둥' ||
                                            after == u'뚱');
      c.coda = (cur.coda == kCRB && (bap || neolb)) ? kCB : kCR;
    } else if (cur.coda == kCBS) {
      c.coda = kCB;
    }
    if (c.coda != cur.coda || n.onset != next.onset) update(c, n);
  }
  // 13. ㄺ ㄻ ㄿ not before ㅇ.
  if (!beforeNg) {
    Fields c = cur, n = next;
    if (cur.coda == kCRG) {
      if (hasNext && next.onset == kH) {
        c.coda = kCR;
        n.onset = kK;
      } else {
        c.coda = kCG;
      }
    } else if (cur.coda == kCRM) {
      c.coda = kCM;
    } else if (cur.coda == kCRP) {
      c.coda = kCB;
    }
    if (c.coda != cur.coda || n.onset != next.onset) update(c, n);
  }
  // 14. Tensification after a stop.
  if (hasNext && In(cur.coda, {kCG, kCGG, kCK, kCGS, kCRG, kCD, kCS, kCSS, kCJ, kCCh, kCT, kCB,
                               kCP, kCRB, kCRP, kCBS}) &&
      Tensed(next.onset) != next.onset) {
    Fields n = next;
    n.onset = Tensed(next.onset);
    update(cur, n);
  }
}

bool IsBlankDashOrSlash(char16_t c) { return c == u' ' || c == u'-' || c == u'/'; }

// A run of held notes from s to the "/" at `slash`. Returns the index the scan goes on
// after.
std::size_t CloseRun(PhraseText* p, std::size_t s, std::size_t slash) {
  std::u16string& t = p->text;
  const bool noHeldSyllable = s == 0 || !IsHangulSyllable(t[s - 1]) || p->placeholder[s - 1] ||
                              p->hold[s - 1] != 0;
  if (noHeldSyllable) {
    for (std::size_t k = s; k <= slash; ++k) {
      t[k] = kPlaceholder;
      p->placeholder[k] = 1;
    }
    return slash;
  }
  Fields held = DecomposeJohab(t[s - 1]);
  const int coda = held.coda;
  held.coda = -1;
  t[s - 1] = ComposeJohab(held);
  const char16_t vowel = ComposeJohab(Fields{kNg, held.vowel, -1});
  for (std::size_t k = s; k < slash; ++k) {
    t[k] = vowel;
    p->hold[k] = 1;
  }
  if (coda > 0 && slash > s) {
    t[slash - 1] = ComposeJohab(Fields{kNg, held.vowel, coda});
    p->hold[slash - 1] = 2;
  }
  p->Erase(slash);
  return slash - 1;
}

// A run from s that ended without "/": its first "-" (written with the held syllable)
// leaves the text when a syllable stands before the run. Answers whether it did.
bool EndUnclosedRun(PhraseText* p, std::size_t s) {
  if (s == 0 || IsBlankDashOrSlash(p->text[s - 1]) || p->placeholder[s - 1]) return false;
  p->Erase(s);
  return true;
}

}  // namespace

void PhraseText::Erase(std::size_t i) {
  text.erase(i, 1);
  hold.erase(hold.begin() + static_cast<std::ptrdiff_t>(i));
  placeholder.erase(placeholder.begin() + static_cast<std::ptrdiff_t>(i));
}

void ApplyReplacements(std::u16string* text) {
  for (const Replacement& pair : PhonemeReplacementTable()) {
    for (std::size_t at = text->find(pair.from); at != std::u16string::npos;
         at = text->find(pair.from, at + pair.to.size())) {
      text->replace(at, pair.from.size(), pair.to);
    }
  }
}

void ApplyRulePass1(PhraseText* p) {
  std::u16string& t = p->text;
  // 1. Runs of held notes.
  bool inRun = false;
  std::size_t s = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char16_t c = t[i];
    if (!inRun) {
      if (c == u'-') {
        inRun = true;
        s = i;
      } else if (c == u'/') {
        t[i] = kPlaceholder;
        p->placeholder[i] = 1;
      }
      continue;
    }
    if (c == u'/') {
      i = CloseRun(p, s, i);
      inRun = false;
      continue;
    }
    if (c == u'-' && i + 1 < t.size()) continue;  // the run goes on
    inRun = false;
    if (EndUnclosedRun(p, s) && c != u'-') --i;
  }
  if (inRun) EndUnclosedRun(p, s);  // a run opened by the last character

  // 2. Anything else that is no syllable is sung as the placeholder (a surrogate pair as
  //    one character).
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char16_t c = t[i];
    if (c == u' ' || c == u'-' || c == u'.' || IsHangulSyllable(c)) continue;
    if (IsHighSurrogate(c) && i + 1 < t.size() && IsLowSurrogate(t[i + 1])) p->Erase(i + 1);
    t[i] = kPlaceholder;
    p->placeholder[i] = 1;
  }
  // 3. Blanks go, "." marks a word boundary, "-" is a held note.
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] == u' ') {
      p->Erase(i);
      continue;
    }
    if (t[i] == u'.') t[i] = u' ';
    if (t[i] == u'-') p->hold[i] = 1;
    ++i;
  }
  // 4. No blank at the start, after a blank or at the end.
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] == u' ' && (i == 0 || t[i - 1] == u' ' || i + 1 == t.size())) {
      p->Erase(i);
      continue;
    }
    ++i;
  }
  if (!t.empty() && t.back() == u' ') p->Erase(t.size() - 1);
}

std::u16string ApplyRulePass2(const PhraseText& phrase) {
  std::u16string result = phrase.text;
  // 1. ㅖ after a consonant other than ㄹ is read ㅔ.
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (phrase.placeholder[i]) continue;
    Fields f = DecomposeJohab(result[i]);
    if (f.present() && f.onset != kNg && f.onset != kR && f.vowel == kYe) {
      f.vowel = kE;
      if (const char16_t c = ComposeJohab(f)) result[i] = c;
    }
  }
  // 2. Every pair of neighbours, left to right.
  RuleWalker walker(&result, phrase.placeholder);
  for (std::ptrdiff_t j = 0; j < static_cast<std::ptrdiff_t>(result.size()); ++j) walker.Pair(j);
  return result;
}

std::vector<std::u16string> BuildPhonemeStrings(const std::u16string& result,
                                                const PhraseText& marks) {
  std::vector<std::u16string> strings;
  for (std::size_t k = 0; k < result.size(); ++k) {
    const char16_t c = result[k];
    if (c == u'-') {
      strings.emplace_back(u"-");
      continue;
    }
    if (!IsHangulSyllable(c)) continue;
    Fields f = DecomposeJohab(c);
    const int hold = marks.hold[k];
    int onset = f.onset;
    // 1. ㅇ after a word boundary is sounded when the word before ends in a consonant.
    if (onset == kNg && k >= 2 && result[k - 1] == u' ' && DecomposeJohab(result[k - 2]).coda > 0) {
      onset = kOnsetSoundedNg;
    }
    // 2. ㅅ ㅆ before ㅛ ㅟ ㅠ ㅣ.
    if (In(f.vowel, {kYo, kWi, kYu, kI})) {
      if (onset == kS) onset = kOnsetSh;
      if (onset == kSS) onset = kOnsetSsh;
    }
    // 3. ㅢ with a final consonant is read ㅣ.
    if (f.vowel == kUi && f.coda > 0) f.vowel = kI;
    // 4. ㄹ after a vowel is a flap.
    if (onset == kR && k >= 1) {
      const Fields before = DecomposeJohab(result[k - 1]);
      if (before.present() && before.coda < 0) onset = kOnsetFlap;
    }
    const std::u16string_view vowel = VowelPhoneme(f.vowel);
    const std::u16string_view coda = f.coda > 0 ? CodaPhoneme(f.coda) : std::u16string_view();
    std::u16string s;
    if (onset == kNg) {
      if (hold == 1) {
        s = u"-";
      } else if (hold == 2) {
        s = u"-";
        if (!coda.empty()) s.append(u" ").append(coda);
      } else {
        s = vowel;
        if (!coda.empty()) s.append(u" ").append(coda);
      }
    } else {
      s = OnsetPhoneme(onset);
      s.append(u" ").append(vowel);
      if (!coda.empty()) s.append(u" ").append(coda);
    }
    if (s.size() > 255) s.resize(255);
    strings.push_back(std::move(s));
  }
  return strings;
}

}  // namespace r2er::kor
