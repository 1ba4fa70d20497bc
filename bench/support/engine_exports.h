// The engine library's exports for benchmarks: cx_ZAD4.so loaded with dlopen from the
// build's runtime folder, initialised over the synthetic singer behind a stand-in voice
// database manager (in a temporary registry), with the synthetic singer as UVoice 0/0
// (neutral parameters).
//
// Ownership: Lib() makes the one Library on first use and never destroys it (the engine
// library stays loaded for the whole program). Threads: Lib() is first called on one
// thread; the exports are then called as the engine allows.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "engine_rig.h"
#include "fake_dbm.h"
#include "osmira/doz_records.h"
#include "osmira/startup_exchange.h"
#include "support/temp_dir.h"

namespace benchsupport {

struct Library {
  Library() {
    enginetest::AddSyntheticLibraries(dbm);
    handle = dlopen((std::string(OSMIRA_RUNTIME_DIR) + "/cx_ZAD4.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    auto bind = [&](auto& f, const char* name) { f = reinterpret_cast<std::decay_t<decltype(f)>>(dlsym(handle, name)); };
    bind(initialize, "DOZInitialize");
    bind(getVersion, "DOZGetVersion");
    bind(create, "DOZCreate");
    bind(del, "DOZDelete");
    bind(setStatic, "DOZSetStaticSetting");
    bind(start, "DOZStart");
    bind(step, "DOZDoStepSynthesis");
    bind(setTable, "DOZSetUVoiceTable");
    initialize(&dbm);
    std::uint8_t v[4] = {};
    const double check = osmira::startup::kEngineCheckValue;
    getVersion(&v[0], &v[1], &v[2], &v[3], &check);
    UVoiceTableEntry row = enginetest::HostRow(0, 0, "SYNTH1");
    for (std::int32_t& p : row.parameters) p = 0;
    const DSEUVoiceTable table{1, &row};
    setTable(osmira::startup::kEngineAccessValue, &table);
  }
  // An instance configured at `rate` Hz and started; -1 when refused.
  int Open(std::uint32_t rate = 44100) const {
    const int slot = create(osmira::startup::kEngineAccessValue);
    const DOZStaticSetting s{rate, 256, "", 0, 1, 1, nullptr};
    if (slot < 0 || setStatic(slot, &s) != 0 || start(slot) != 0) return -1;
    return slot;
  }

  testsupport::TempRegistry registry;
  enginetest::FakeDBM dbm;
  void* handle = nullptr;
  PFN_DOZInitialize initialize = nullptr;
  PFN_DOZGetVersion getVersion = nullptr;
  PFN_DOZCreate create = nullptr;
  PFN_DOZDelete del = nullptr;
  PFN_DOZSetStaticSetting setStatic = nullptr;
  PFN_DOZStart start = nullptr;
  PFN_DOZDoStepSynthesis step = nullptr;
  PFN_DOZSetUVoiceTable setTable = nullptr;
};

inline Library& Lib() {
  static Library* lib = new Library();
  return *lib;
}

}  // namespace benchsupport
