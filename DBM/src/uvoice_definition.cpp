/*
 * Reads a voice library's definition file into its record. VOICENAME is required, and generation-2
 * libraries get "(V2)" appended to the name. Five numeric keys are each required and stored into
 * defaultParameter; a missing key makes the call return 0.
 */
#include "dbm/uvoice_definition.h"

#include "dbm/definition_text.h"

namespace Osmira4 {

std::int32_t ReadUVoiceDefinition(const platform::wchar* path, VoiceLibRecord* record) {
  DefinitionText text;
  if (!ReadDefinitionText(path, &text)) return 0;
  const auto name = text.keys.find(u"VOICENAME");
  if (name == text.keys.end()) return 0;
  record->name = name->second;
  if (record->generation == 2) record->name += u"(V2)";
  struct Field {
    const char16_t* key;
    int index;
  };
  // The index order is not the key order: GENDER FACTOR goes to index 3 and OPENING to index 4.
  static constexpr Field kFields[] = {
      {u"BREATHINESS", 0}, {u"BRIGHTNESS", 1}, {u"CLEARNESS", 2},
      {u"OPENING", 4},     {u"GENDER FACTOR", 3},
  };
  for (const Field& field : kFields) {
    const auto found = text.keys.find(field.key);
    if (found == text.keys.end()) return 0;
    record->defaultParameter[field.index] = platform::Wtol(found->second.c_str());
  }
  return 1;
}

}  // namespace Osmira4
