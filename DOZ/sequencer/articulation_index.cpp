/*
 * Builds each singer's articulation index by walking the chunk tree under "voice" /
 * "articulation", and keeps it as a singer attachment. BuildArticulationIndex starts one recursive
 * walk per dictionary phoneme. WalkArticulationTree indexes a node's children by name, then visits
 * them in dictionary order, handing unit chunks to AddArticulationUnit and recursing into "^"
 * continuation nodes. AddArticulationUnit recovers the articulation's phonemes from the unit's
 * chain of parents and adds one record per part and transition. Building and searching both form
 * keys through MakeArticulationKey, so the two agree on the key form.
 */
#include "sequencer/articulation_index.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "voicedb/db_part.h"
#include "voicedb/db_unit.h"
#include "voicedb/db_voice.h"
#include "voicedb/phonetic_dictionary.h"

namespace {

// The children of one phoneme node, looked up by name: the first unit chunk named q whose
// unit id is the dictionary index of q, and the first continuation node named "^q".
struct NodeChildren {
  std::unordered_map<std::string_view, const CDBDataPhU*> units;
  std::unordered_map<std::string_view, const CChunkArray*> continuations;
};

}  // namespace

CSynArticulationIndexAttachment::~CSynArticulationIndexAttachment() = default;

// Reserving a + b + 3 covers the brackets and the space, so the key needs at most one allocation;
// "a" and "i" give "[a i]".
std::string MakeArticulationKey(std::string_view a, std::string_view b) {
  std::string key;
  key.reserve(a.size() + b.size() + 3);
  key.push_back('[');
  key.append(a);
  key.push_back(' ');
  key.append(b);
  key.push_back(']');
  return key;
}

namespace {

void AddArticulationUnit(SynArticulationIndex& index, const CDBDataPhU* unit) {
  if (unit == nullptr || unit->GetPartCount() <= 0) return;
  // The articulation's phonemes: the chunk names from below "articulation" down to the
  // unit, each without a leading '^'.
  std::vector<std::string> names;
  // The walk includes the unit itself and stops at "articulation" or below a chunk with no parent,
  // so names come leaf first: for articulation / a / ^i / u, the unit u yields u, i, a.
  for (const CChunk* chunk = unit; chunk != nullptr && chunk->GetParentChunk() != nullptr;
       chunk = chunk->GetParentChunk()) {
    std::string_view name(chunk->GetName());
    if (name == "articulation") break;
    if (!name.empty() && name.front() == '^') name.remove_prefix(1);
    names.emplace_back(name);
  }
  // Reversed into articulation order (a, i, u), which gives two transitions: [a i] as region 0 and
  // [i u] as region 1.
  std::reverse(names.begin(), names.end());
  // A single name holds no transition to record.
  if (names.size() < 2) return;
  SynStringArray all;
  for (const std::string& n : names) all.Append(n.c_str());
  const auto transitions = static_cast<std::uint32_t>(names.size() - 1);
  // Every part of the unit gets every transition, so a unit with 3 parts and 2 transitions adds 6
  // entries.
  for (std::int32_t p = 0; p < unit->GetPartCount(); ++p) {
    const CDBDataPhUPart* part = unit->GetPart(p);
    if (part == nullptr) continue;
    for (std::uint32_t i = 0; i < transitions; ++i) {
      SynUnitRecord record;
      record.part = part;
      record.regionIndex = i;
      record.regionCount = transitions;
      record.leftName = names[i];
      record.rightName = names[i + 1];
      record.names = all;
      record.spread = 0;
      // A multimap inserts behind the entries of an equal key: the walk order is kept.
      index.emplace(MakeArticulationKey(names[i], names[i + 1]), std::move(record));
    }
  }
}

void WalkArticulationTree(SynArticulationIndex& index, const CChunkArray* node,
                          const CPhoneticDictionary& dictionary, std::int32_t depth) {
  if (node == nullptr) return;
  // One pass over the node's children instead of one scan per dictionary phoneme.
  NodeChildren children;
  for (std::int32_t c = 0; c < node->GetChildCount(); ++c) {
    const CChunk* child = node->GetChild(c);
    if (child == nullptr) continue;
    std::string_view name(child->GetName());
    // Continuations are keyed without the '^' so the dictionary loop finds both kinds under the
    // same phoneme name; emplace keeps the first node of a repeated name.
    if (!name.empty() && name.front() == '^') {
      if (const auto* array = dynamic_cast<const CChunkArray*>(child)) {
        children.continuations.emplace(name.substr(1), array);
      }
      continue;
    }
    const auto* unit = dynamic_cast<const CDBDataPhU*>(child);
    // Only the first matching unit per name is kept. A chunk whose unit id differs from its name's
    // dictionary index is not stored, so a later chunk of the same name with the right id can
    // still be taken.
    if (unit == nullptr || children.units.count(name) != 0) continue;
    const std::int32_t id = dictionary.FindPhonemeExact(child->GetName());
    if (id >= 0 && unit->unitId == static_cast<std::uint32_t>(id)) children.units.emplace(name, unit);
  }
  // Visiting children in dictionary order rather than child order sets the order of equal-key
  // entries in the multimap.
  for (std::int32_t q = 0; q < dictionary.GetPhonemeCount(); ++q) {
    const PhonemeRecord* record = dictionary.GetPhonemeAtIndex(q);
    if (record == nullptr) continue;
    std::string_view name(record->name);
    if (auto it = children.units.find(name); it != children.units.end()) AddArticulationUnit(index, it->second);
    if (auto it = children.continuations.find(name); it != children.continuations.end()) {
      WalkArticulationTree(index, it->second, dictionary, depth + 1);
    }
  }
}

}  // namespace

void BuildArticulationIndex(SynArticulationIndex& index, const CDBSinger* singer) {
  index.clear();
  if (singer == nullptr) return;
  const CPhoneticDictionary* dictionary = singer->GetDictionary();
  const auto* voice = dynamic_cast<const CChunkArray*>(singer->FindChild("voice"));
  if (voice == nullptr || dictionary == nullptr) return;
  const auto* articulation = dynamic_cast<const CChunkArray*>(voice->FindChild("articulation"));
  if (articulation == nullptr || dictionary->GetPhonemeCount() <= 0) return;
  for (std::int32_t p = 0; p < dictionary->GetPhonemeCount(); ++p) {
    const PhonemeRecord* record = dictionary->GetPhonemeAtIndex(p);
    if (record == nullptr) continue;
    // A missing or non-array child becomes null, and WalkArticulationTree returns at once for it.
    WalkArticulationTree(index, dynamic_cast<const CChunkArray*>(articulation->FindChild(record->name)),
                         *dictionary, 1);
  }
}

SynArticulationRange FindArticulation(const SynArticulationIndex& index, std::string_view a, std::string_view b) {
  // Keys of ordinary names fit the string's inline buffer: no allocation.
  const std::string key = MakeArticulationKey(a, b);
  auto [first, last] = index.equal_range(key);
  SynArticulationRange range;
  range.first = first;
  range.last = last;
  range.empty = 0;
  return range;
}

// Equal keys sit next to each other in the ordered multimap, so the answer is the longest run of
// one key; previous holds the key of the current run.
std::int32_t GetMaxArticulationVariants(const SynArticulationIndex& index) {
  std::int32_t best = 0;
  std::string previous;
  std::int32_t run = 0;
  for (auto it = index.begin(); it != index.end(); ++it) {
    if (it == index.begin() || it->first != previous) {
      run = 0;
      previous = it->first;
    }
    best = std::max(best, ++run);
  }
  return best;
}

const SynArticulationIndex* GetArticulationIndex(const CDBSinger* singer) {
  if (singer == nullptr) return nullptr;
  const auto* holder =
      dynamic_cast<const CSynArticulationIndexAttachment*>(singer->GetAttachment(CSynArticulationIndexAttachment::kSlot));
  return holder == nullptr ? nullptr : &holder->index;
}

const SynArticulationIndex* EnsureArticulationIndex(CDBSinger* singer) {
  if (singer == nullptr) return nullptr;
  // An index that is already attached is returned without calling AttachOnce.
  if (const SynArticulationIndex* index = GetArticulationIndex(singer)) return index;
  CSingerAttachment* made = singer->AttachOnce(CSynArticulationIndexAttachment::kSlot, [singer] {
    // The lambda fills the index completely before handing over the holder, so the attached index
    // is already built.
    auto holder = std::make_unique<CSynArticulationIndexAttachment>();
    BuildArticulationIndex(holder->index, singer);
    return std::unique_ptr<CSingerAttachment>(std::move(holder));
  });
  const auto* holder = dynamic_cast<const CSynArticulationIndexAttachment*>(made);
  return holder == nullptr ? nullptr : &holder->index;
}

const SynArticulationIndex* AttachArticulationIndex(CDBSinger* singer) {
  if (singer == nullptr) return nullptr;
  auto* holder =
      dynamic_cast<CSynArticulationIndexAttachment*>(singer->GetAttachment(CSynArticulationIndexAttachment::kSlot));
  // An existing holder is kept and refilled in place. BuildArticulationIndex clears it first, so
  // ranges taken from its old contents no longer hold.
  if (holder == nullptr) {
    auto made = std::make_unique<CSynArticulationIndexAttachment>();
    holder = made.get();
    singer->SetAttachment(CSynArticulationIndexAttachment::kSlot, std::move(made));
  }
  BuildArticulationIndex(holder->index, singer);
  return &holder->index;
}
