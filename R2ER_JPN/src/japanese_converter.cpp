// Japanese lyric to phonemes.
#include "japanese_converter.h"

#include <algorithm>
#include <array>
#include <vector>

#include "japanese_tables.h"
#include "r2er/char_tests.h"

namespace r2er::jpn {
namespace {

constexpr const CodePage& kCp = kCodePage932;
constexpr std::size_t kNasalLookAheadLyrics = 3;

// The first of `keys` that `text` starts with (*length its bytes), or null.
const TableKey* FindFirst(std::span<const TableKey> keys, std::string_view text, std::size_t* length) {
  for (const TableKey& key : keys) {
    if (const std::size_t n = MatchUnitPrefix(text, key.view(), kCp)) {
      *length = n;
      return &key;
    }
  }
  return nullptr;
}

// The byte a key or text is indexed by: keys match ASCII letters without regard to case
// and double-byte characters exactly, and lower-casing leaves lead bytes as they are.
unsigned char IndexByte(std::string_view text) {
  return static_cast<unsigned char>(platform::ToLowerAscii(text.front()));
}

// Candidates per first byte, each list in search order: a unit is found by looking only at
// the keys that can match its first byte, so a long lyric converts in linear time.
template <typename Item>
using FirstByteIndex = std::array<std::vector<const Item*>, 256>;

// Rules 1 and 2: the digraph tables in order, then the single-unit table.
const FirstByteIndex<TableEntry>& TableUnitIndex() {
  static const FirstByteIndex<TableEntry> index = [] {
    FirstByteIndex<TableEntry> built;
    auto add = [&](std::span<const TableEntry> table) {
      for (const TableEntry& entry : table) {
        if (!entry.text().empty()) built[IndexByte(entry.text())].push_back(&entry);
      }
    };
    for (const std::span<const TableEntry> table : KanaDigraphTables()) add(table);
    add(KanaPhonemeTable());
    return built;
  }();
  return index;
}

const TableEntry* FindTableUnit(std::string_view text, std::size_t* length) {
  if (text.empty()) return nullptr;
  for (const TableEntry* entry : TableUnitIndex()[IndexByte(text)]) {
    if (const std::size_t n = MatchUnitPrefix(text, entry->text(), kCp)) {
      *length = n;
      return entry;
    }
  }
  return nullptr;
}

// The moraic nasal's contexts: (allophone, following key) in table order, by first byte.
struct NasalCandidate {
  std::string_view allophone;
  const TableKey* key;
};
const std::array<std::vector<NasalCandidate>, 256>& NasalContextIndex() {
  static const std::array<std::vector<NasalCandidate>, 256> index = [] {
    std::array<std::vector<NasalCandidate>, 256> built;
    for (const NasalContext& context : MoraicNasalTable()) {
      for (const TableKey& key : context.following) {
        if (key.size > 0) built[IndexByte(key.view())].push_back({context.allophone, &key});
      }
    }
    return built;
  }();
  return index;
}

// Walks `text` past long-vowel units. Answers true when a unit that is not a long vowel
// was found; *lastSeen is every unit seen, the found one last.
bool FindFollowingUnit(std::string_view text, std::string* lastSeen) {
  std::string unit;
  std::size_t pos = 0;
  while (const std::size_t n = LookupKanaUnit(text.substr(pos), &unit)) {
    *lastSeen = unit;
    if (MatchLongVowelSymbol(unit) == 0) return true;
    pos += n;
  }
  return false;
}

// The unit that follows a nasal whose own lyric continues with `rest`. Answers false when
// it depends on a lyric not yet put (the lyrics looked at are given back either way).
bool FollowingUnit(R2erSlot& slot, std::string_view rest, std::string* unit) {
  unit->assign(kNasalEndOfInputUnit.view());
  if (FindFollowingUnit(rest, unit)) return true;
  LyricQueue& queue = slot.lyrics();
  std::size_t taken = 0;
  bool known = true;
  while (taken < kNasalLookAheadLyrics) {
    const InternalLyric* next = queue.PopFront();
    if (!next) {
      known = queue.endOfInput();  // at the end the assumed unit stands
      break;
    }
    ++taken;
    if (FindFollowingUnit(FieldText(next->lyric, kInternalLyricBytes), unit)) break;
  }
  for (; taken > 0; --taken) queue.Unpop();  // they stay queued for their own conversion
  return known;
}

void Collapse(InternalResult* result) {
  // A note holding more than one mora sings the default vowel.
  char* phoneme = result->Phoneme(0);
  std::fill(phoneme, phoneme + kInternalPhonemeBytes, '\0');
  phoneme[0] = 'a';
  result->count = 1;
}

}  // namespace

std::size_t LookupKanaUnit(std::string_view text, std::string* unit) {
  if (text.empty()) return 0;
  if (CharacterBytes(text, kCp) == 2) {
    unit->assign(text.substr(0, 2));
    return 2;
  }
  std::size_t length = 0;
  if (const TableEntry* entry = FindTableUnit(text, &length)) {
    unit->assign(entry->text());
    return length;
  }
  unit->assign(1, text.front());
  return 1;
}

std::size_t MatchLongVowelSymbol(std::string_view text) {
  std::size_t length = 0;
  return FindFirst(LongVowelKeys(), text, &length) ? length : 0;
}

std::string_view ChooseNasalAllophone(std::string_view unit) {
  if (unit.empty()) return kNasalDefault;
  for (const NasalCandidate& candidate : NasalContextIndex()[IndexByte(unit)]) {
    if (MatchUnitPrefix(unit, candidate.key->view(), kCp) == candidate.key->size) {
      return candidate.allophone;
    }
  }
  return kNasalDefault;
}

ConvertStatus JapaneseConverter::Convert(R2erSlot& slot, const InternalLyric* lyric,
                                         InternalResult* result) {
  if (!lyric) return ConvertStatus::kResult;
  const std::string_view text = FieldText(lyric->lyric, kInternalLyricBytes);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::string_view rest = text.substr(pos);
    std::size_t length = 0;
    if (const TableEntry* entry = FindTableUnit(rest, &length)) {
      AddResultEntry(result, entry->phonemes, entry->text(), kCp);
    } else if (const TableKey* nasal = FindFirst(NasalKeys(), rest, &length)) {
      std::string following;
      if (!FollowingUnit(slot, rest.substr(length), &following)) return ConvertStatus::kWait;
      AddResultEntry(result, ChooseNasalAllophone(following), nasal->view(), kCp);
    } else if (const TableKey* longVowel = FindFirst(LongVowelKeys(), rest, &length)) {
      AddResultEntry(result, "-", longVowel->view(), kCp);
    } else {
      length = CharacterBytes(rest, kCp);
      AddResultEntry(result, "", rest.substr(0, length), kCp);
    }
    pos += length;
  }
  if (result->count > 1) Collapse(result);
  return ConvertStatus::kResult;
}

}  // namespace r2er::jpn
