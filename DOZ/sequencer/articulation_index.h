// Building and searching the articulation index of a singer: for every transition "a into
// b" recorded anywhere inside the singer's articulations, the unit parts that contain it.
//
// The index (SynArticulationIndex, an ordered multimap) maps the key "[a b]" to a unit
// record {part, index of the transition inside its articulation, number of transitions of
// the articulation, a, b, every phoneme of the articulation, spread mark 0}. Entries with
// equal keys keep the order in which the walk over the chunk tree met them. The tree read is
// "voice" / "articulation": one node per first phoneme p; inside a node, unit chunks named
// after the next phoneme q (whose unit id is the dictionary index of q) and continuation
// nodes "^q" holding the longer articulations that go on from q.
//
// Ownership: each singer's index is a singer attachment (slot 2), destroyed with the singer;
// ranges point into it and stay valid until the next build. The sequencer has it built once
// per loaded singer (EnsureArticulationIndex, from CSynSequencer::RebuildArticulationIndexes
// and note rendering) and never rebuilds it, because the plans of every engine instance
// sharing the singer hold ranges into it.
// Threads: EnsureArticulationIndex builds under the singer's attachment lock, once; the
// index is then only read, by every engine instance, without a lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sequencer/syn_articulation_range.h"
#include "voicedb/db_singer.h"

// The attachment that holds a singer's index.
class CSynArticulationIndexAttachment : public CSingerAttachment {
 public:
  static constexpr int kSlot = 2;
  ~CSynArticulationIndexAttachment() override;
  SynArticulationIndex index;
};

// Empties the index and fills it from the singer's chunk tree. Nothing is added when the
// singer, its "voice" / "articulation" chunk, its dictionary or the dictionary's phonemes are
// missing. Throws std::bad_alloc.
void BuildArticulationIndex(SynArticulationIndex& index, const CDBSinger* singer);
// The key "[a b]".
std::string MakeArticulationKey(std::string_view a, std::string_view b);
// Entries of the key of (a, b): {first, last, flag 0}, first == last when there are none.
// Does not allocate for names of ordinary length.
SynArticulationRange FindArticulation(const SynArticulationIndex& index, std::string_view a, std::string_view b);
// The largest number of entries sharing one key; 0 for an empty index.
std::int32_t GetMaxArticulationVariants(const SynArticulationIndex& index);

// The index attached to a singer, or null when none was built.
const SynArticulationIndex* GetArticulationIndex(const CDBSinger* singer);
// The index attached to a singer, built and attached first when it has none (once per
// singer, safe from any thread); null for no singer. Throws std::bad_alloc.
const SynArticulationIndex* EnsureArticulationIndex(CDBSinger* singer);
// Builds (or rebuilds) the index attached to a singer; null for no singer. Only for a
// singer that no engine instance is singing (tests, tools): a rebuild moves the entries
// that plans point at. Throws std::bad_alloc.
const SynArticulationIndex* AttachArticulationIndex(CDBSinger* singer);
