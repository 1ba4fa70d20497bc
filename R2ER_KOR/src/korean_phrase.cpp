// The Korean module's instance: phrase gathering, conversion and delivery.
#include "korean_phrase.h"

#include <algorithm>
#include <new>

#include "johab.h"
#include "korean_rules.h"
#include "r2er/phoneme_list.h"

namespace r2er::kor {
namespace {

// What a note sings from: its lyric without leading blanks. The rules delete blanks, so a
// blank appended for a note would leave that note without a character of the phrase and
// shift every later result by one.
std::u16string_view SungPart(std::u16string_view lyric) {
  const std::size_t first = lyric.find_first_not_of(u' ');
  return first == std::u16string_view::npos ? std::u16string_view() : lyric.substr(first);
}

}  // namespace

// Unlike StartNewPhrase, this also clears pending_ and resets the splitter, so no delivery is left
// waiting; claimed_ is left as it is.
void CG2PA_Kor::Reset() {
  phrase_.clear();
  lyrics_.clear();
  strings_.clear();
  total_ = delivered_ = 0;
  pending_ = converted_ = false;
  splitter_.Reset();
}

// Called by Put when a lyric arrives after a conversion: the old results are dropped, but pending_
// and the splitter state stay.
void CG2PA_Kor::StartNewPhrase() {
  phrase_.clear();
  lyrics_.clear();
  strings_.clear();
  total_ = delivered_ = 0;
  converted_ = false;
}

const platform::wchar* CG2PA_Kor::DefaultLyric() const { return u"\uC544"; }  // 아
const platform::wchar* CG2PA_Kor::DefaultPhoneme() const { return u"a"; }

std::int32_t CG2PA_Kor::Create(std::uint32_t /*flags*/, Osmira4::IUDMModule* /*udm*/) {
  // Only one claim is possible at a time; a second Create fails until Delete releases the handle.
  if (claimed_) return kFailed;
  Reset();
  claimed_ = true;
  return kHandle;
}

std::int32_t CG2PA_Kor::Delete(std::int32_t handle) {
  if (!IsValid(handle)) return kBadHandle;
  claimed_ = false;
  return kOk;
}

std::int32_t CG2PA_Kor::ResetSlot(std::int32_t handle) {
  if (!IsValid(handle)) return kBadHandle;
  Reset();
  return kOk;
}

void CG2PA_Kor::Append(std::u16string_view lyric) {
  lyric = SungPart(lyric);
  // An empty or "." lyric still puts one character into the phrase, so every note keeps its own
  // position in the converted results.
  if (lyric.empty() || lyric.front() == u'.') {
    phrase_.push_back(kStandIn);
  } else if (lyric.front() == u'-') {
    // A "-" note after a "-" holds on; anything else starting with "-" is sung as 아.
    const bool holdsOn = !phrase_.empty() && phrase_.back() == u'-' && lyric == u"-";
    // For example, the notes "-" "-" put 아 and then "-": the first has no "-" before it to hold.
    phrase_.push_back(holdsOn ? u'-' : kStandIn);
  } else {
    // Only the lyric's first piece, up to the position NextHangulSyllable gives from 0, joins the
    // phrase.
    phrase_.append(lyric.substr(0, NextHangulSyllable(lyric, 0)));
  }
}

std::int32_t CG2PA_Kor::Put(std::int32_t handle, const R2erLyricRecord* record) {
  if (!IsValid(handle)) return kBadHandle;
  // A null record ends the phrase: it is converted once, and later null Puts only set pending_
  // again without converting anew.
  if (!record) {
    pending_ = true;
    if (!converted_) {
      ConvertPhrase(phrase_);
      total_ = lyrics_.size();
      delivered_ = 0;
      converted_ = true;
    }
    return kOk;
  }
  // The first lyric after a conversion starts a new phrase.
  if (converted_) StartNewPhrase();
  const std::u16string_view lyric = LyricView(*record);
  lyrics_.emplace_back(lyric);
  Append(lyric);
  pending_ = false;
  return kOk;
}

std::int32_t CG2PA_Kor::Get(std::int32_t handle, R2erPhonemeList* list) {
  if (!IsValid(handle)) return kBadHandle;
  if (!list) return kFailed;
  // Nothing is delivered until a null Put has ended the phrase.
  if (!pending_) return kNotReady;
  // Once every lyric has been delivered, Get answers kNotReady and clears the stored lyrics.
  if (delivered_ >= total_ || delivered_ >= lyrics_.size()) {
    pending_ = false;
    lyrics_.clear();
    return kNotReady;
  }
  // Results go out one per call in Put order; index n picks both the lyric and its phoneme string.
  const std::size_t n = delivered_++;
  const std::u16string& lyric = lyrics_[n];
  const bool held = SungPart(lyric) == u"-";
  const std::u16string_view phonemes =
      held ? std::u16string_view(u"-") : n < strings_.size() ? std::u16string_view(strings_[n]) : u"a";
  platform::wchar* area = PhonemeArea(list);
  // The area is zeroed first and at most kPhonemeAreaUnits - 1 units are copied, so a terminating
  // zero always remains.
  const std::size_t units = std::min(phonemes.size(), kPhonemeAreaUnits - 1);
  std::fill(area, area + kPhonemeAreaUnits, platform::wchar(0));
  std::copy_n(phonemes.data(), units, area);
  WriteTextSlot(list, 0, lyric);
  list->count = 1;
  return kOk;
}

std::int32_t CG2PA_Kor::GetSyllable(std::int32_t handle, const R2erLyricRecord* record,
                                    R2erPhonemeList* list, std::int32_t lastPiece) {
  if (!IsValid(handle)) return kBadHandle;
  if (!record || !list) return kFailed;
  if (list->count < 0 || list->count > static_cast<std::int32_t>(kSlotCount)) return kFailed;
  return splitter_.Split(*record, list, lastPiece);
}

// Returns 0 when done (an empty phrase leaves strings_ empty, so Get answers "a"); on allocation
// failure returns 1 with strings_ still empty. The passes run in order: replacements, rule pass 1,
// rule pass 2, then strings built from the result and the working text.
int CG2PA_Kor::ConvertPhrase(const std::u16string& phrase) {
  strings_.clear();
  if (phrase.empty()) return 0;
  try {
    std::u16string source = phrase;
    ApplyReplacements(&source);
    PhraseText working(std::move(source));
    ApplyRulePass1(&working);
    const std::u16string result = ApplyRulePass2(working);
    strings_ = BuildPhonemeStrings(result, working);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return 0;
}

}  // namespace r2er::kor
