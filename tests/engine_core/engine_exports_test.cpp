// cx_ZAD4.so driven through its exports, loaded with dlopen as the API library loads it:
// the slot state machine with its status codes, the start-up exchange and the
// access-value gate, output capacities and the converted output pattern, draining, resets.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "osmira/doz_records.h"
#include "osmira/startup_exchange.h"

#include "engine_rig.h"
#include "fake_dbm.h"
#include "platform/wide.h"
#include "support/temp_dir.h"

namespace {

using osmira::startup::kEngineAccessValue;
using osmira::startup::kEngineCheckValue;

// Every Engine opens this same shared library from the runtime directory given at build time.
const std::string kLibrary = std::string(OSMIRA_RUNTIME_DIR) + "/cx_ZAD4.so";

// The library loaded fresh (its process-wide state new), with its exports bound.
class Engine {
 public:
  // Registers the synthetic libraries with the fake manager before loading. RTLD_NOW resolves
  // every symbol at load time, and RTLD_LOCAL keeps the library's symbols out of the global
  // namespace. If dlopen fails, the failure is recorded without stopping the test, and the
  // constructor returns with every export pointer still null.
  Engine() {
    enginetest::AddSyntheticLibraries(dbm_);
    handle_ = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      ADD_FAILURE() << dlerror();
      return;
    }
    // Each export is looked up by name. A missing one is reported but binding goes on, so one run
    // lists every missing name.
    Bind(Initialize, "DOZInitialize");
    Bind(Terminate, "DOZTerminate");
    Bind(GetVersion, "DOZGetVersion");
    Bind(Create, "DOZCreate");
    Bind(Delete, "DOZDelete");
    Bind(SetStaticSetting, "DOZSetStaticSetting");
    Bind(Start, "DOZStart");
    Bind(Stop, "DOZStop");
    Bind(DoStepSynthesis, "DOZDoStepSynthesis");
    Bind(DoExportScore, "DOZDoExportScore");
    Bind(Reset, "DOZReset");
    Bind(GetState, "DOZGetState");
    Bind(SetUVoiceTable, "DOZSetUVoiceTable");
    Bind(SetUVoiceTableV4, "DOZSetUVoiceTableV4");
    Bind(SetDynamicSetting, "DOZSetDynamicSetting");
    Bind(SetPreSynthTime, "DOZSetPreSynthTime");
    Bind(GetPreSynthTime, "DOZGetPreSynthTime");
  }
  // Closes only a handle that was opened. This body runs before the members are destroyed, so the
  // library is closed while dbm_, which was passed to DOZInitialize, still exists.
  ~Engine() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // DOZInitialize with a stand-in voice database manager: the synthetic singer and the
  // expression library.
  int Init() { return Initialize(&dbm_); }
  // The start-up exchange as the API makes it; returns the packed access value or 0.
  std::uint32_t Exchange() {
    // On success the four version bytes are packed with byte 0 lowest, so bytes {1, 2, 3, 4} give
    // 0x04030201. v[3] is widened to 32 bits before the shift by 24 because a byte promotes to
    // int, and a byte above 127 shifted that far would not fit. The other bytes shift at most 16
    // and fit in int.
    std::uint8_t v[4] = {};
    const double check = kEngineCheckValue;
    if (GetVersion(&v[0], &v[1], &v[2], &v[3], &check) != 0) return 0;
    return v[0] | (v[1] << 8) | (v[2] << 16) | (std::uint32_t(v[3]) << 24);
  }
  // Initialised with the exchange made.
  void Ready() {
    // A failed ASSERT here returns only from Ready, not from the test, so the calling row still
    // runs and reports its own result.
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(Exchange(), kEngineAccessValue);
  }
  int Configure(int slot, std::uint32_t rate, std::uint32_t block = 256, const char* path = "") {
    // Only rate, block and singer path vary. The other four fields are 0, 1, 0 and null on every
    // call made through this helper.
    const DOZStaticSetting s{rate, block, path, 0, 1, 0, nullptr};
    return SetStaticSetting(slot, &s);
  }
  // A created slot (state 2).
  int Created() { return Create(kEngineAccessValue); }
  // A configured slot (state 3).
  int Configured(std::uint32_t rate = 44100) {
    // EXPECT rather than ASSERT, so the slot number is still returned and the row's own check
    // decides the outcome.
    const int slot = Created();
    EXPECT_GE(slot, 0);
    EXPECT_EQ(Configure(slot, rate), 0);
    return slot;
  }
  // A running slot (state 4).
  int Running(std::uint32_t rate = 44100) {
    const int slot = Configured(rate);
    EXPECT_EQ(Start(slot), 0);
    return slot;
  }
  // One step with no events; returns the status and the delivered count.
  int Step(int slot, std::int32_t capacity, std::int32_t* count = nullptr,
           std::int32_t eventCount = 0) {
    // Fills the buffer with 0x5555 so samples the engine never wrote stand out from real zeros.
    // The size is at least 1, so data() is not null even for a zero or negative capacity.
    buffer_.assign(std::max(capacity, 1), std::int16_t(0x5555));
    // The events pointer is always null here. A count of 0 means no events, and the tests pass -1
    // to mark end of input and drain what the converter holds.
    const DOZEventBlock events{eventCount, nullptr};
    DOZOutputBuffer out{capacity, buffer_.data()};
    const int status = DoStepSynthesis(slot, &events, &out);
    if (count) *count = out.count;
    return status;
  }
  const std::vector<std::int16_t>& buffer() const { return buffer_; }

  // The exports are public so that rows can call them directly with the null or invalid arguments
  // the helpers never pass.
  PFN_DOZInitialize Initialize = nullptr;
  PFN_DOZTerminate Terminate = nullptr;
  PFN_DOZGetVersion GetVersion = nullptr;
  PFN_DOZCreate Create = nullptr;
  PFN_DOZDelete Delete = nullptr;
  PFN_DOZSetStaticSetting SetStaticSetting = nullptr;
  PFN_DOZStart Start = nullptr;
  PFN_DOZStop Stop = nullptr;
  PFN_DOZDoStepSynthesis DoStepSynthesis = nullptr;
  PFN_DOZDoExportScore DoExportScore = nullptr;
  PFN_DOZReset Reset = nullptr;
  PFN_DOZGetState GetState = nullptr;
  PFN_DOZSetUVoiceTable SetUVoiceTable = nullptr;
  PFN_DOZSetUVoiceTableV4 SetUVoiceTableV4 = nullptr;
  PFN_DOZSetDynamicSetting SetDynamicSetting = nullptr;
  PFN_DOZSetPreSynthTime SetPreSynthTime = nullptr;
  PFN_DOZGetPreSynthTime GetPreSynthTime = nullptr;

 private:
  // F is deduced from the member it is bound into, so each function-pointer type comes from that
  // member's declaration.
  template <typename F>
  void Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(handle_, name));
    if (f == nullptr) ADD_FAILURE() << "missing export " << name;
  }
  // handle_ stays null unless dlopen succeeded; the destructor checks it.
  void* handle_ = nullptr;
  enginetest::FakeDBM dbm_;
  std::vector<std::int16_t> buffer_;
};

class EngineExports : public ::testing::Test {
 protected:
  // Created for each test before its Engine, so every engine in that test reads the same registry
  // contents.
  testsupport::TempRegistry registry_;  // no converter configuration: the defaults
};

// One row of the status table: a label for the trace, the calls to run, and the status the last
// call must return.
struct Row {
  const char* name;
  std::function<int(Engine&)> call;  // runs set-up and the call under test
  int expected;
  // Only rows that leave a slot behind check it, and they read slot 0 because a fresh Engine hands
  // out slot 0 first.
  int stateAfter = 0;  // when non-zero: the state of slot 0 afterwards
};

// Every row builds its own Engine, and so a fresh load of the library, so no slot, exchange or
// gate state carries from one row to the next.
TEST_F(EngineExports, StateMachineAndStatusCodes) {
  // Captured by value in the NaN row, since a lambda with no capture cannot read a local.
  const double nan = std::nan("");
  const Row rows[] = {
      // Before DOZInitialize.
      {"GetState -1", [](Engine& e) { return e.GetState(-1); }, -2},
      {"GetState 32", [](Engine& e) { return e.GetState(32); }, -2},
      {"GetState 5 before init", [](Engine& e) { return e.GetState(5); }, 1},
      {"Create before init", [](Engine& e) { return e.Create(kEngineAccessValue); }, -1},
      {"Delete before init", [](Engine& e) { return e.Delete(0); }, -1},
      {"Start before init", [](Engine& e) { return e.Start(0); }, -1},
      {"Stop before init", [](Engine& e) { return e.Stop(0); }, -1},
      {"SetPreSynthTime before init", [](Engine& e) { return e.SetPreSynthTime(0); }, -1},
      {"Initialize null", [](Engine& e) { return e.Initialize(nullptr); }, -1},
      {"Initialize twice", [](Engine& e) { e.Init(); return e.Init(); }, 0},
      // The start-up exchange.
      {"GetVersion before init",
       [](Engine& e) { std::uint8_t v[4]; const double c = kEngineCheckValue;
                       // Before DOZInitialize the exchange fails even with the correct check
                       // value.
                       return e.GetVersion(&v[0], &v[1], &v[2], &v[3], &c); }, -1},
      {"GetVersion null check",
       [](Engine& e) { e.Init(); std::uint8_t v[4];
                       return e.GetVersion(&v[0], &v[1], &v[2], &v[3], nullptr); }, -1},
      {"GetVersion null version byte",
       [](Engine& e) { e.Init(); std::uint8_t v[4]; const double c = kEngineCheckValue;
                       return e.GetVersion(&v[0], nullptr, &v[2], &v[3], &c); }, -1},
      {"GetVersion NaN",
       [nan](Engine& e) { e.Init(); std::uint8_t v[4];
                          // NaN compares unequal to every value, so it fails whatever tolerance
                          // the engine applies.
                          return e.GetVersion(&v[0], &v[1], &v[2], &v[3], &nan); }, -1},
      {"GetVersion 2e-5 off",
       [](Engine& e) { e.Init(); std::uint8_t v[4]; const double c = kEngineCheckValue + 2e-5;
                       // This row and the next bound the tolerance around the check value: 5e-6
                       // below is accepted and 2e-5 above is refused.
                       return e.GetVersion(&v[0], &v[1], &v[2], &v[3], &c); }, -1},
      {"GetVersion 5e-6 off",
       [](Engine& e) { e.Init(); std::uint8_t v[4]; const double c = kEngineCheckValue - 5e-6;
                       return e.GetVersion(&v[0], &v[1], &v[2], &v[3], &c); }, 0},
      // The access-value gate.
      {"Create before exchange", [](Engine& e) { e.Init(); return e.Created(); }, -1},
      {"Create wrong value",
       [](Engine& e) { e.Ready(); return e.Create(kEngineAccessValue ^ 1); }, -1},
      {"Create", [](Engine& e) { e.Ready(); return e.Created(); }, 0, 2},
      {"SetStaticSetting after a wrong value was kept",
       [](Engine& e) { e.Ready(); const int s = e.Created();
                       // The wrong value's own return is ignored. The later Configure fails,
                       // showing that a wrong value given to one gated export closes the gate for
                       // the others; the slot stays at state 2.
                       e.SetUVoiceTable(kEngineAccessValue + 1, nullptr);
                       return e.Configure(s, 44100); }, -1, 2},
      {"Start after a wrong value was kept",
       [](Engine& e) { e.Ready(); const int s = e.Configured();
                       // Create(7) closes the gate the same way, so Start is refused and the slot
                       // stays configured (state 3).
                       e.Create(7); return e.Start(s); }, -1, 3},
      {"right value given again reopens the gate",
       [](Engine& e) { e.Ready(); const int s = e.Configured(); e.Create(7);
                       // Giving the correct value again, even through SetUVoiceTable with no
                       // table, reopens the gate, and Start then moves the slot to state 4.
                       e.SetUVoiceTable(kEngineAccessValue, nullptr); return e.Start(s); }, 0, 4},
      {"SetUVoiceTable before exchange",
       [](Engine& e) { e.Init(); return e.SetUVoiceTable(kEngineAccessValue, nullptr); }, -1},
      {"SetUVoiceTableV4 wrong value",
       [](Engine& e) { e.Ready(); return e.SetUVoiceTableV4(0, nullptr); }, -1},
      {"SetUVoiceTable rows without pointer",
       [](Engine& e) { e.Ready(); const DSEUVoiceTable t{2, nullptr};
                       // A row count of 2 with no rows pointer is refused.
                       return e.SetUVoiceTable(kEngineAccessValue, &t); }, -1},
      {"SetUVoiceTableV4 with rows",
       [](Engine& e) { e.Ready(); UVoiceTableEntryV4 rows[2] = {};
                       const DSEUVoiceTable t{2, rows};
                       // Two zero-filled V4 rows are accepted once the access value matches.
                       return e.SetUVoiceTableV4(kEngineAccessValue, &t); }, 0},
      // Slot checks.
      {"Delete slot 32", [](Engine& e) { e.Ready(); return e.Delete(32); }, -2},
      {"Delete slot -1", [](Engine& e) { e.Ready(); return e.Delete(-1); }, -2},
      {"Delete empty slot", [](Engine& e) { e.Ready(); return e.Delete(3); }, -2},
      {"SetStaticSetting empty slot", [](Engine& e) { e.Ready(); return e.Configure(0, 44100); }, -2},
      {"Start empty slot", [](Engine& e) { e.Ready(); return e.Start(0); }, -2},
      {"DoExportScore empty slot",
       [](Engine& e) { e.Ready(); DOZExportValues v; const DOZEventBlock b{0, nullptr};
                       // As with the other slot checks, an out-of-range or empty slot gives -2,
                       // while a wrong state or bad argument gives -1.
                       return e.DoExportScore(0, &b, &v); }, -2},
      {"GetPreSynthTime slot 40",
       [](Engine& e) { e.Ready(); std::uint32_t t; return e.GetPreSynthTime(40, &t); }, -2},
      // Static setting.
      {"SetStaticSetting 48 kHz", [](Engine& e) { e.Ready(); return e.Configure(e.Created(), 48000); }, 0, 3},
      {"SetStaticSetting null",
       [](Engine& e) { e.Ready(); e.Configured(); return e.SetStaticSetting(0, nullptr); }, -1, 3},
      {"SetStaticSetting null singer path",
       [](Engine& e) { e.Ready(); e.Configured();
                       // A null singer path is refused; the empty string the Configure helper
                       // passes by default is accepted.
                       const DOZStaticSetting s{44100, 256, nullptr, 0, 1, 0, nullptr};
                       return e.SetStaticSetting(0, &s); }, -1, 3},
      {"SetStaticSetting singer path of 260 characters",
       [](Engine& e) { e.Ready(); e.Configured(); const std::string p(260, 'a');
                       // The path-length boundary: 260 characters is refused here and 259 is
                       // accepted in the next row.
                       return e.Configure(0, 44100, 256, p.c_str()); }, -1, 3},
      {"SetStaticSetting singer path of 259 characters",
       [](Engine& e) { e.Ready(); const std::string p(259, 'a');
                       return e.Configure(e.Created(), 44100, 256, p.c_str()); }, 0, 3},
      {"SetStaticSetting 22050 Hz drops to state 2",
       [](Engine& e) { e.Ready(); return e.Configure(e.Configured(), 22050); }, -1, 2},
      {"SetStaticSetting block 255 drops to state 2",
       [](Engine& e) { e.Ready(); return e.Configure(e.Configured(), 44100, 255); }, -1, 2},
      {"Start after a rejected rate",
       [](Engine& e) { e.Ready(); const int s = e.Configured(); e.Configure(s, 22050);
                       // The rejected rate has already dropped the slot to state 2, so Start fails
                       // there.
                       return e.Start(s); }, -1, 2},
      {"SetStaticSetting while running",
       [](Engine& e) { e.Ready(); return e.Configure(e.Running(), 44100); }, -1, 4},
      {"SetStaticSetting after terminate",
       [](Engine& e) { e.Ready(); const int s = e.Created(); e.Terminate();
                       // After Terminate, a slot made earlier still reports state 2 but can no
                       // longer be configured.
                       return e.Configure(s, 44100); }, -1, 2},
      // Start and stop.
      {"Start in state 2", [](Engine& e) { e.Ready(); return e.Start(e.Created()); }, -1, 2},
      {"Start in state 4", [](Engine& e) { e.Ready(); return e.Start(e.Running()); }, -1, 4},
      {"Stop in state 3", [](Engine& e) { e.Ready(); return e.Stop(e.Configured()); }, 0, 3},
      {"Stop in state 2", [](Engine& e) { e.Ready(); return e.Stop(e.Created()); }, -1, 2},
      {"Stop running", [](Engine& e) { e.Ready(); return e.Stop(e.Running()); }, 0, 3},
      {"Delete running", [](Engine& e) { e.Ready(); return e.Delete(e.Running()); }, 0, 1},
      {"Delete created", [](Engine& e) { e.Ready(); return e.Delete(e.Created()); }, 0, 1},
      // Steps.
      {"Step in state 3", [](Engine& e) { e.Ready(); return e.Step(e.Configured(), 256); }, -1, 3},
      {"Step 44.1 kHz capacity 255", [](Engine& e) { e.Ready(); return e.Step(e.Running(), 255); }, -1, 4},
      {"Step 44.1 kHz capacity 257", [](Engine& e) { e.Ready(); return e.Step(e.Running(), 257); }, -1, 4},
      {"Step 48 kHz capacity 440", [](Engine& e) { e.Ready(); return e.Step(e.Running(48000), 440); }, -1, 4},
      {"Step 96 kHz capacity 557", [](Engine& e) { e.Ready(); return e.Step(e.Running(96000), 557); }, -1, 4},
      {"Step 96 kHz capacity 558", [](Engine& e) { e.Ready(); return e.Step(e.Running(96000), 558); }, 0, 4},
      {"Step negative capacity", [](Engine& e) { e.Ready(); return e.Step(e.Running(), -1); }, -1, 4},
      {"Step null event block",
       [](Engine& e) { e.Ready(); std::int16_t b[256]; DOZOutputBuffer o{256, b};
                       // A null event block is refused; the slot keeps running.
                       return e.DoStepSynthesis(e.Running(), nullptr, &o); }, -1, 4},
      {"Step null output buffer",
       [](Engine& e) { e.Ready(); const DOZEventBlock b{0, nullptr};
                       return e.DoStepSynthesis(e.Running(), &b, nullptr); }, -1, 4},
      {"Step null samples",
       [](Engine& e) { e.Ready(); const DOZEventBlock b{0, nullptr}; DOZOutputBuffer o{256, nullptr};
                       return e.DoStepSynthesis(e.Running(), &b, &o); }, -1, 4},
      {"Step events pointer null with a count",
       [](Engine& e) { e.Ready(); std::int16_t b[256]; DOZOutputBuffer o{256, b};
                       const DOZEventBlock ev{3, nullptr};
                       // A nonzero event count with a null events pointer is refused.
                       return e.DoStepSynthesis(e.Running(), &ev, &o); }, -1, 4},
      // Export steps.
      {"Export in state 3",
       [](Engine& e) { e.Ready(); DOZExportValues v; const DOZEventBlock b{0, nullptr};
                       return e.DoExportScore(e.Configured(), &b, &v); }, -1, 3},
      {"Export negative count",
       [](Engine& e) { e.Ready(); DOZExportValues v; const DOZEventBlock b{-1, nullptr};
                       // On the export path a negative event count is accepted and steps as usual.
                       return e.DoExportScore(e.Running(), &b, &v); }, 0, 4},
      {"Export null values still steps",
       [](Engine& e) { e.Ready(); const DOZEventBlock b{0, nullptr};
                       // A null values pointer still steps and returns 0; only the values go
                       // unwritten.
                       return e.DoExportScore(e.Running(), &b, nullptr); }, 0, 4},
      {"Export after terminate",
       [](Engine& e) { e.Ready(); const int s = e.Running(); e.Terminate();
                       DOZExportValues v; const DOZEventBlock b{0, nullptr};
                       return e.DoExportScore(s, &b, &v); }, -1, 4},
      // Dynamic setting and pre-synthesis time.
      {"SetDynamicSetting running",
       [](Engine& e) { e.Ready(); const DOZDynamicSetting d{{1, 2, 3, 4, 5, 6}};
                       // The dynamic setting is accepted only while running; state 3 is refused in
                       // the next row.
                       return e.SetDynamicSetting(e.Running(), &d); }, 0, 4},
      {"SetDynamicSetting in state 3",
       [](Engine& e) { e.Ready(); const DOZDynamicSetting d{};
                       return e.SetDynamicSetting(e.Configured(), &d); }, -1, 3},
      {"SetDynamicSetting null",
       [](Engine& e) { e.Ready(); return e.SetDynamicSetting(e.Running(), nullptr); }, -1, 4},
      {"SetPreSynthTime state 2", [](Engine& e) { e.Ready(); return e.SetPreSynthTime(e.Created()); }, 0, 2},
      {"SetPreSynthTime state 3", [](Engine& e) { e.Ready(); return e.SetPreSynthTime(e.Configured()); }, 0, 3},
      {"SetPreSynthTime state 4", [](Engine& e) { e.Ready(); return e.SetPreSynthTime(e.Running()); }, -1, 4},
      {"GetPreSynthTime writes 0",
       [](Engine& e) { e.Ready(); std::uint32_t t = 99; const int r = e.GetPreSynthTime(e.Created(), &t);
                       // Starts at 99 to detect whether the engine wrote the value. -9 is only
                       // this row's marker for a mismatch, not an engine code.
                       return r == 0 && t == 0 ? 0 : -9; }, 0, 2},
      {"GetPreSynthTime null", [](Engine& e) { e.Ready(); return e.GetPreSynthTime(e.Created(), nullptr); }, -1, 2},
      // Reset.
      {"Reset in state 3", [](Engine& e) { e.Ready(); return e.Reset(e.Configured(), 0); }, -1, 3},
      {"Reset empty slot", [](Engine& e) { e.Ready(); return e.Reset(0, 1); }, -2},
      {"Reset restart", [](Engine& e) { e.Ready(); return e.Reset(e.Running(), 0); }, 0, 4},
      {"Reset recreate", [](Engine& e) { e.Ready(); return e.Reset(e.Running(), 1); }, 0, 4},
      {"Reset after terminate", [](Engine& e) { e.Ready(); const int s = e.Running(); e.Terminate();
                                                // After Terminate a reset fails, though GetState
                                                // still reports the slot as running.
                                                return e.Reset(s, 0); }, -1, 4},
  };
  // The first failing row is named by SCOPED_TRACE; later rows still run.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Engine engine;
    EXPECT_EQ(row.call(engine), row.expected);
    if (row.stateAfter != 0) {
      EXPECT_EQ(engine.GetState(0), row.stateAfter);
    }
  }
}

// Slots 0 to 31 are handed out in order, and the 33rd create gets -1.
TEST_F(EngineExports, ThirtyThirdCreateFails) {
  Engine e;
  e.Ready();
  for (int i = 0; i < 32; ++i) ASSERT_EQ(e.Created(), i);
  EXPECT_EQ(e.Created(), -1);
  ASSERT_EQ(e.Delete(17), 0);
  // After deleting slot 17, the next create reuses it, as it is now the lowest free slot.
  EXPECT_EQ(e.Created(), 17);  // the lowest free slot
}

// Eight threads each create four slots, 32 in all. Each thread writes only its own four entries of
// got, so the vector needs no lock.
TEST_F(EngineExports, ConcurrentCreatesNeverShareASlot) {
  Engine e;
  e.Ready();
  std::vector<int> got(32, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&e, &got, t] {
      for (int i = 0; i < 4; ++i) got[t * 4 + i] = e.Created();
    });
  }
  for (auto& th : threads) th.join();
  std::vector<int> sorted = got;
  std::sort(sorted.begin(), sorted.end());
  // After sorting, exactly 0 to 31 proves no slot was handed out twice and no create failed.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(sorted[i], i);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(e.GetState(i), 2);
  // The table is full, so one more create fails.
  EXPECT_EQ(e.Created(), -1);
}

// The API's start-up: exchange, packed access value, probe instance at 44.1 kHz deleted.
TEST_F(EngineExports, StartupExchangeAndProbeAsTheApiDoesIt) {
  Engine e;
  ASSERT_EQ(e.Init(), 0);
  std::uint8_t v[4] = {};
  const double check = kEngineCheckValue;
  ASSERT_EQ(e.GetVersion(&v[0], &v[1], &v[2], &v[3], &check), 0);
  EXPECT_EQ(v[0], osmira::startup::kEngineVersionMajor);
  EXPECT_EQ(v[3], osmira::startup::kEngineVersionBuild);
  // Packing the returned bytes gives the same access value the engine checks in Create.
  const std::uint32_t access = osmira::startup::PackEngineAccessValue(v[0], v[1], v[2], v[3]);
  EXPECT_EQ(access, kEngineAccessValue);
  const int probe = e.Create(access);
  ASSERT_EQ(probe, 0);
  // A writable empty path; the table shows an empty path is accepted.
  char empty[1] = "";
  const DOZStaticSetting s{44100, 256, empty, 0, 1, 0, nullptr};
  EXPECT_EQ(e.SetStaticSetting(probe, &s), 0);
  EXPECT_EQ(e.Delete(probe), 0);
  // A deleted slot reads as state 1, the empty state.
  EXPECT_EQ(e.GetState(probe), 1);
  e.Terminate();
  EXPECT_EQ(e.Create(access), -1);  // terminated
  // GetState still answers after Terminate, while Create does not.
  EXPECT_EQ(e.GetState(probe), 1);  // still answers
}

TEST_F(EngineExports, SilenceAt44kHz) {
  Engine e;
  e.Ready();
  const int slot = e.Running(44100);
  std::int32_t count = -1;
  ASSERT_EQ(e.Step(slot, 256, &count), 0);
  EXPECT_EQ(count, 256);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(e.buffer()[i], 0);
  // At 44.1 kHz nothing is held back, so the drain call delivers no samples.
  ASSERT_EQ(e.Step(slot, 256, &count, -1), 0);  // end of input at 44.1 kHz
  EXPECT_EQ(count, 0);
  DOZExportValues values{};
  const DOZEventBlock block{0, nullptr};
  ASSERT_EQ(e.DoExportScore(slot, &block, &values), 0);
  // With no notes, value 0 is -FLT_MAX.
  EXPECT_EQ(values.values[0], -FLT_MAX);
  EXPECT_EQ(values.values[4], 0.5f);  // the raw dynamics curve: its default
}

// At 48 and 96 kHz a step gives nothing while fewer than 441 input samples wait, else one
// block (the first may hold one sample more); a negative event count drains the tail.
TEST_F(EngineExports, OutputPatternAndDrainAt48And96kHz) {
  for (const std::uint32_t rate : {48000u, 96000u}) {
    SCOPED_TRACE(rate);
    Engine e;
    e.Ready();
    const int slot = e.Running(rate);
    // An output block is a hundredth of a second: 480 samples at 48 kHz and 960 at 96 kHz.
    const std::int32_t block = static_cast<std::int32_t>(rate / 100);
    std::int64_t blocksBefore = 0, delivered = 0;
    const int steps = 50;
    for (int k = 0; k < steps; ++k) {
      std::int32_t count = -1;
      ASSERT_EQ(e.Step(slot, 2000, &count), 0);
      // Each step feeds 256 input samples, and a block is converted once a whole 441 has gathered.
      // At k = 0, 256 gives 0 blocks and no output; at k = 1, 512 gives 1 block; at k = 2, 768
      // still gives 1, so no output.
      const std::int64_t blocks = std::int64_t(256) * (k + 1) / 441;
      if (blocks == blocksBefore) {
        EXPECT_EQ(count, 0) << "step " << k;
      } else {
        EXPECT_GE(count, block) << "step " << k;
        // Only the first delivered block, at step 1, may hold one sample more.
        EXPECT_LE(count, block + (k == 1 ? 1 : 0)) << "step " << k;
      }
      blocksBefore = blocks;
      delivered += count;
    }
    // After 50 steps, 12800 samples have gone in and 29 blocks (12789 samples) are converted,
    // leaving 11 waiting. The drain then gives 11 x 480 / 441 = 11 samples at 48 kHz and 11 x 960
    // / 441 = 23 at 96 kHz, truncated.
    const std::int64_t waiting = std::int64_t(256) * steps - blocksBefore * 441;
    std::int32_t count = -1;
    ASSERT_EQ(e.Step(slot, 2000, &count, -1), 0);
    EXPECT_EQ(count, waiting * block / 441);
    ASSERT_EQ(e.Step(slot, 2000, &count, -1), 0);
    EXPECT_EQ(count, 0);  // drained: the converter has ended
    // Once drained, an ordinary step is refused until the slot is reset.
    EXPECT_EQ(e.Step(slot, 2000, &count), -1);
    // A restart prepares the converter again.
    ASSERT_EQ(e.Reset(slot, 0), slot);
    // The first step after a restart holds only 256 input samples, below one block, so nothing
    // comes out.
    ASSERT_EQ(e.Step(slot, 2000, &count), 0);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(e.Step(slot, 2000, &count), 0);
    EXPECT_GE(count, block);
  }
}

// With the minimum capacities, long runs deliver everything without loss or refusal.
TEST_F(EngineExports, MinimumCapacitiesKeepUp) {
  // These are the smallest capacities the table accepts (440 and 557 are refused). Both are below
  // a full output block.
  for (const auto& [rate, capacity] : {std::pair{48000u, 441}, std::pair{96000u, 558}}) {
    SCOPED_TRACE(rate);
    Engine e;
    e.Ready();
    const int slot = e.Running(rate);
    std::int64_t delivered = 0;
    // 882 steps of 256 samples make 225792 input samples, exactly 512 blocks of 441, so the
    // expected output is 512 x 480 at 48 kHz.
    const int steps = 441 * 2;  // 512 blocks
    for (int k = 0; k < steps; ++k) {
      std::int32_t count = -1;
      ASSERT_EQ(e.Step(slot, capacity, &count), 0);
      ASSERT_LE(count, capacity);
      delivered += count;
    }
    // At most ten drain calls, stopping at the first that delivers nothing.
    for (int k = 0; k < 10; ++k) {  // drain what is left
      std::int32_t count = -1;
      ASSERT_EQ(e.Step(slot, capacity, &count, -1), 0);
      delivered += count;
      if (count == 0) break;
    }
    const std::int64_t expected = 512 * std::int64_t(rate / 100);
    EXPECT_GE(delivered, expected);
    // One sample of slack allows for the extra sample of the first block.
    EXPECT_LE(delivered, expected + 1);
  }
}

// Slot 0 is created, then slot 1 runs at 96 kHz, and slot 0 is deleted before the recreate.
TEST_F(EngineExports, ResetRecreateKeepsRateInLowestFreeSlot) {
  Engine e;
  e.Ready();
  const int first = e.Created();
  const int slot = e.Running(96000);
  ASSERT_EQ(slot, 1);
  ASSERT_EQ(e.Delete(first), 0);
  const int fresh = e.Reset(slot, 1);
  EXPECT_EQ(fresh, 0);  // the lowest free slot after the delete
  EXPECT_EQ(e.GetState(fresh), 4);
  // The recreate leaves the old slot empty and runs the instance in slot 0 at the same rate.
  EXPECT_EQ(e.GetState(slot), 1);
  std::int32_t count = -1;
  ASSERT_EQ(e.Step(fresh, 558, &count), 0);
  // As after any restart, the first step does not complete a block.
  EXPECT_EQ(count, 0);
  ASSERT_EQ(e.Step(fresh, 558, &count), 0);
  // The 960-sample block is cut to the 558 capacity.
  EXPECT_EQ(count, 558);  // a 96 kHz block, cut to the capacity
}

}  // namespace
