/*
 * Collects the expression library's vibrato preset ids through the voice database manager. A null
 * runtime, module or database gives empty presets with libraryInstalled false. An installed
 * library whose iterator cannot be created gives libraryInstalled true and no ids.
 */
#include "vibrato_presets.h"

#include "osmira/dbm.h"
#include "osmira/dbm_iterators.h"
#include "osmira/dbm_module.h"
#include "osmira/exp_lib.h"

namespace host {

VibratoPresets ReadVibratoPresets(Osmira4::IOsmira* osmira) {
  VibratoPresets presets;
  Osmira4::IDBMModule* module = osmira != nullptr ? osmira->GetDBMModule() : nullptr;
  Osmira4::IDBM* dbm = module != nullptr ? module->CreateDBM() : nullptr;
  if (dbm == nullptr) return presets;
  if (Osmira4::IExpLib* library = dbm->GetExpLib()) {
    presets.libraryInstalled = true;
    if (Osmira4::IExpVibratoIter* it = library->CreateVibratoIterator()) {
      while (Osmira4::IExpVibrato* preset = it->Next()) presets.ids.insert(static_cast<std::int32_t>(preset->GetID()));
      it->Release();
    }
  }
  dbm->Release();
  return presets;
}

}  // namespace host
