// A fake engine. Configuration keys:
//   init=N      answer of DOZInitialize (default 0)
//   version=N   answer of DOZGetVersion (default: 0 when the check value matches, else -1)
//   create=N    answer of DOZCreate when not -99 (default: the first free slot)
// Every call is logged with its arguments; DOZInitialize also logs the version the voice
// database object it received reports, which shows the object is live.
#include <cstdio>
#include <string>

#include "fake_support.h"
#include "osmira/dbm.h"
#include "osmira/doz_records.h"
#include "osmira/startup_exchange.h"

namespace {

// Formats a value as 0x plus eight uppercase hex digits, so 255 gives "0x000000FF".
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Holds one state per slot. Any state above kDOZStateFree counts as in use.
std::int32_t g_states[kDOZSlotCount];
bool g_initialised = false;

// Fails for an index out of range, such as -1 or kDOZSlotCount, and for a free slot.
bool ValidSlot(std::int32_t slot) {
  return slot >= 0 && slot < kDOZSlotCount && g_states[slot] > kDOZStateFree;
}

// A static object whose constructor marks every slot free when the module is initialised.
struct StateInit {
  StateInit() {
    for (auto& s : g_states) s = kDOZStateFree;
  }
} g_stateInit;

}  // namespace

// Calls GetVersion on the object it receives, so the log shows that the object answers.
FAKE_EXPORT std::int32_t DOZInitialize(Osmira4::IDBM* dbm) {
  fake::Log("DOZInitialize dbm=" + (dbm ? Hex(dbm->GetVersion()) : std::string("null")));
  const auto answer = static_cast<std::int32_t>(fake::ConfigInt("init", 0));
  if (answer == 0) g_initialised = true;
  return answer;
}

FAKE_EXPORT void DOZTerminate() {
  fake::Log("DOZTerminate");
  g_initialised = false;
}

// The default answer is 0 only when check points to the expected value. Output values are written
// only when the answer is 0, so version=0 reports success and fills them even when the check is
// wrong. A null check is logged as -1.
FAKE_EXPORT std::int32_t DOZGetVersion(std::uint8_t* major, std::uint8_t* minor,
                                       std::uint8_t* revision, std::uint8_t* build,
                                       const double* check) {
  char text[64];
  std::snprintf(text, sizeof text, "DOZGetVersion check=%.17g", check ? *check : -1.0);
  fake::Log(text);
  const bool matches = check && *check == osmira::startup::kEngineCheckValue;
  const auto answer = static_cast<std::int32_t>(fake::ConfigInt("version", matches ? 0 : -1));
  if (answer == 0) {
    *major = osmira::startup::kEngineVersionMajor;
    *minor = osmira::startup::kEngineVersionMinor;
    *revision = osmira::startup::kEngineVersionRevision;
    *build = osmira::startup::kEngineVersionBuild;
  }
  return answer;
}

// Any configured create value other than -99 is returned at once, and no slot is claimed.
// Otherwise the call needs a prior successful DOZInitialize and the expected access value, and it
// claims the lowest free slot. It returns -1 when every slot is taken.
FAKE_EXPORT std::int32_t DOZCreate(std::uint32_t access) {
  fake::Log("DOZCreate access=" + Hex(access));
  const auto forced = fake::ConfigInt("create", -99);
  if (forced != -99) return static_cast<std::int32_t>(forced);
  if (!g_initialised || access != osmira::startup::kEngineAccessValue) return -1;
  for (std::int32_t slot = 0; slot < kDOZSlotCount; ++slot) {
    if (g_states[slot] == kDOZStateFree) {
      g_states[slot] = kDOZStateCreated;
      return slot;
    }
  }
  return -1;
}

FAKE_EXPORT std::int32_t DOZDelete(std::int32_t slot) {
  fake::Log("DOZDelete " + std::to_string(slot));
  if (!ValidSlot(slot)) return -2;
  g_states[slot] = kDOZStateFree;
  return 0;
}

FAKE_EXPORT std::int32_t DOZSetStaticSetting(std::int32_t slot, const DOZStaticSetting* s) {
  fake::Log("DOZSetStaticSetting " + std::to_string(slot) + " rate=" +
            std::to_string(s->sampleRate) + " block=" + std::to_string(s->blockSize) +
            " path='" + (s->singerPath ? s->singerPath : "null") + "' values=" +
            std::to_string(s->firstValue) + "," + std::to_string(s->secondValue) +
            " mode=" + std::to_string(s->synthesisMode) +
            " reserved=" + (s->reserved ? "set" : "null"));
  if (!ValidSlot(slot)) return -2;
  g_states[slot] = kDOZStateConfigured;
  return 0;
}

// Sets the slot to running whatever its state was. DOZStop likewise sets configured, even on a
// slot that was only created.
FAKE_EXPORT std::int32_t DOZStart(std::int32_t slot) {
  fake::Log("DOZStart " + std::to_string(slot));
  if (!ValidSlot(slot)) return -2;
  g_states[slot] = kDOZStateRunning;
  return 0;
}

FAKE_EXPORT std::int32_t DOZStop(std::int32_t slot) {
  fake::Log("DOZStop " + std::to_string(slot));
  if (!ValidSlot(slot)) return -2;
  g_states[slot] = kDOZStateConfigured;
  return 0;
}

FAKE_EXPORT std::int32_t DOZDoStepSynthesis(std::int32_t slot, const DOZEventBlock* events,
                                            DOZOutputBuffer* out) {
  fake::Log("DOZDoStepSynthesis " + std::to_string(slot) + " events=" +
            std::to_string(events->count));
  if (!ValidSlot(slot)) return -2;
  // Writes a ramp of 0, 1, 2 and so on over the requested count, so a test can see that the buffer
  // was filled.
  for (std::int32_t i = 0; i < out->count; ++i) out->samples[i] = static_cast<std::int16_t>(i);
  return 0;
}

#ifndef FAKE_OMIT_V4_EXPORTS
FAKE_EXPORT std::int32_t DOZDoExportScore(std::int32_t slot, const DOZEventBlock* events,
                                          DOZExportValues* values) {
  fake::Log("DOZDoExportScore " + std::to_string(slot) + " events=" +
            std::to_string(events->count));
  if (!ValidSlot(slot)) return -2;
  // Sets every export value to 1.0.
  for (float& v : values->values) v = 1.0f;
  return 0;
}

FAKE_EXPORT std::int32_t DOZSetUVoiceTableV4(std::uint32_t access, const DSEUVoiceTable* table) {
  fake::Log("DOZSetUVoiceTableV4 access=" + Hex(access) + " rows=" +
            std::to_string(table ? table->count : -1));
  return access == osmira::startup::kEngineAccessValue ? 0 : -1;
}
#endif

// Returns the slot itself when it is valid, and leaves its state unchanged.
FAKE_EXPORT std::int32_t DOZReset(std::int32_t slot, std::int32_t recreate) {
  fake::Log("DOZReset " + std::to_string(slot) + " " + std::to_string(recreate));
  return ValidSlot(slot) ? slot : -2;
}

// Returns the raw state for any in-range slot, including a free one, and writes no log line.
FAKE_EXPORT std::int32_t DOZGetState(std::int32_t slot) {
  if (slot < 0 || slot >= kDOZSlotCount) return -2;
  return g_states[slot];
}

// Checks only the access value and reads nothing from the table beyond its row count. It stays
// exported even when FAKE_OMIT_V4_EXPORTS removes the V4 variant.
FAKE_EXPORT std::int32_t DOZSetUVoiceTable(std::uint32_t access, const DSEUVoiceTable* table) {
  fake::Log("DOZSetUVoiceTable access=" + Hex(access) + " rows=" +
            std::to_string(table ? table->count : -1));
  return access == osmira::startup::kEngineAccessValue ? 0 : -1;
}
