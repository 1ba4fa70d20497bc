/*
 * Checks, in a fixed order, the branches a singer's tree needs and returns the first one missing
 * as a phrase. ChildArray passes null along, so a chain of lookups through a missing branch ends
 * in HoldsRecordedUnit's null case.
 */
#include "voicedb/singer_contents.h"

#include "voicedb/db_singer.h"
#include "voicedb/db_timbre.h"
#include "voicedb/db_unit.h"
#include "voicedb/db_voice.h"
#include "voicedb/phonetic_dictionary.h"

namespace {

const CChunkArray* ChildArray(const CChunkArray* parent, const char* name) {
  return parent != nullptr ? dynamic_cast<const CChunkArray*>(parent->FindChild(name)) : nullptr;
}

// True when some unit at or below `array` (kinds may nest, as the "^q" continuation nodes
// of long articulations do) has at least one part.
bool HoldsRecordedUnit(const CChunkArray* array) {
  if (array == nullptr) return false;
  // A unit is judged by its own part count alone; its children are not searched.
  if (const auto* unit = dynamic_cast<const CDBDataPhU*>(array)) return unit->GetPartCount() > 0;
  for (std::int32_t i = 0; i < array->GetChildCount(); ++i) {
    if (HoldsRecordedUnit(dynamic_cast<const CChunkArray*>(array->GetChild(i)))) return true;
  }
  return false;
}

std::string NoUnitsUnder(const char* path) { return std::string("holds no recorded unit under \"") + path + "\""; }

}  // namespace

std::string FindMissingContents(const CDBSinger& singer, SingerRole role) {
  const CPhoneticDictionary* dictionary = singer.GetDictionary();
  if (dictionary == nullptr || dictionary->GetPhonemeCount() <= 0) return "holds no phoneme in its dictionary";
  if (singer.GetTimbre() == nullptr) return "holds no \"timbre\" tree";
  const CDBVoice* voice = singer.GetVoice();
  if (voice == nullptr) return "holds no \"voice\" tree";
  // The expression library is judged by its vibrato units only; the stationary and articulation
  // checks apply to voice libraries.
  if (role == SingerRole::kExpressionLibrary) {
    return HoldsRecordedUnit(ChildArray(voice, "vibrato")) ? std::string() : NoUnitsUnder("voice/vibrato");
  }
  // Stationary "normal" is checked before articulation, so a tree lacking both reports the
  // stationary path.
  if (!HoldsRecordedUnit(ChildArray(ChildArray(voice, "stationary"), kNormalStationaryKind))) {
    return NoUnitsUnder((std::string("voice/stationary/") + kNormalStationaryKind).c_str());
  }
  if (!HoldsRecordedUnit(ChildArray(voice, "articulation"))) return NoUnitsUnder("voice/articulation");
  return {};
}
