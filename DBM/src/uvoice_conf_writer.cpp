/*
 * Saves a map of UVoice records into the current user's per-application key. The whole write runs
 * as one registry batch under RegistryLock. WriteConfiguration replaces the UVoiceConf subtree: it
 * writes each record as UVOICE_1, UVOICE_2 and so on, with vPrm and vPrm2 subkeys, marks the
 * presets the records came from under RegisteredPresets, and writes DEFAULT last. ConfBatchWriter
 * wraps the batch so that a test countdown can make one chosen create or text write fail. The
 * first failing status stops the write and is returned.
 */
#include "dbm/uvoice_conf_writer.h"

#include <atomic>
#include <string>

#include "dbm/registry_paths.h"
#include "platform/registry.h"
#include "shared/settings_win.h"

namespace Osmira4 {

namespace reg = platform::reg;
using platform::wchar;
using platform::wstring;

namespace {

// Zero means no failure is armed.
std::atomic<int> g_failCountdown{0};

// True when the test hook makes this operation fail.
bool InjectedFailure() {
  // Counts down one call at a time. With n = 3, calls 1 and 2 succeed, call 3 fails, and later
  // calls see 0. On a lost race compare_exchange_weak reloads current and the loop retries.
  int current = g_failCountdown.load();
  while (current > 0) {
    if (g_failCountdown.compare_exchange_weak(current, current - 1)) return current == 1;
  }
  return false;
}

class ConfBatchWriter {
 public:
  explicit ConfBatchWriter(reg::Batch& batch) : batch_(batch) {}

  reg::Status Create(const wstring& path, reg::Key* key) {
    if (InjectedFailure()) return reg::kErrorCantWrite;
    return batch_.CreateKey(path.c_str(), reg::View::kDefault, key);
  }

  reg::Status Text(const reg::Key& key, const wchar* name, const wstring& text) {
    if (InjectedFailure()) return reg::kErrorCantWrite;
    // The size is in bytes and includes the terminating null. For example, "abc" with 2-byte units
    // gives 8.
    const auto bytes = static_cast<std::uint32_t>((text.size() + 1) * sizeof(wchar));
    return batch_.SetValue(key, name, reg::kSz, text.c_str(), bytes);
  }

  reg::Status Number(const reg::Key& key, const wchar* name, std::int32_t value) {
    // Numbers are stored as text, so each one counts once against the failure countdown.
    return Text(key, name, platform::ToWide(value));
  }

  // When the key cannot be created, no values are written and the create status is returned.
  reg::Status Numbers(const wstring& path,
                      std::initializer_list<std::pair<const wchar*, std::int32_t>> values) {
    reg::Key key;
    reg::Status status = Create(path, &key);
    for (const auto& [name, value] : values) {
      if (status != reg::kSuccess) break;
      status = Number(key, name, value);
    }
    return status;
  }

  // Not counted by the failure countdown.
  reg::Status DeleteTree(const reg::Key& parent, const wchar* name) {
    return batch_.DeleteTree(parent, name);
  }

 private:
  reg::Batch& batch_;
};

reg::Status WriteRecord(ConfBatchWriter& writer, const wstring& path, const UVoiceRecord& r) {
  reg::Key key;
  reg::Status status = writer.Create(path, &key);
  if (status == reg::kSuccess) status = writer.Number(key, u"VBS", r.bankSelect);
  if (status == reg::kSuccess) status = writer.Number(key, u"VPC", r.programChange);
  if (status == reg::kSuccess) status = writer.Text(key, u"ID", r.voiceLibId);
  if (status == reg::kSuccess) status = writer.Text(key, u"ID2", r.secondaryVoiceLibId);
  if (status == reg::kSuccess) status = writer.Text(key, u"UVOICE_NAME", r.name);
  // Both parameter subkeys are written only after all five base values succeed.
  if (status != reg::kSuccess) return status;
  const std::int32_t* p = r.parameter;
  status = writer.Numbers(path + u"\\vPrm",
                          {{u"BRE", p[0]}, {u"BRI", p[1]}, {u"CLE", p[2]}, {u"GEN", p[3]}});
  if (status != reg::kSuccess) return status;
  const std::int32_t* q = r.parameter2;
  return writer.Numbers(path + u"\\vPrm2", {{u"BRE", q[0]},
                                            {u"BRI", q[1]},
                                            {u"CLE", q[2]},
                                            {u"GEN", q[3]},
                                            {u"VOL", q[5]}});
}

reg::Status WriteConfiguration(reg::Batch& batch, const wstring& base,
                               const UVoiceRecordMap& records) {
  ConfBatchWriter writer(batch);
  reg::Key baseKey;
  reg::Status status = writer.Create(base, &baseKey);
  if (status != reg::kSuccess) return status;
  // The status is ignored, so a first save with no old subtree goes on.
  writer.DeleteTree(baseKey, kUVoiceConfName);  // a missing key is fine
  const wstring conf = base + u"\\" + kUVoiceConfName;
  reg::Key confKey;
  status = writer.Create(conf, &confKey);
  if (status != reg::kSuccess) return status;
  // Stays {0, 0} when no record is marked default. When several are marked, the last in address
  // order wins.
  UVoiceAddress defaultAddress{0, 0};
  int n = 0;
  for (const auto& [address, record] : records) {  // the map is in address order
    if (record.isDefault != 0) defaultAddress = address;
    // The counter is pre-incremented, so names start at UVOICE_1 and follow address order.
    status = WriteRecord(writer, conf + u"\\UVOICE_" + platform::ToWide(++n), record);
    if (status != reg::kSuccess) return status;
    if (!record.presetName.empty()) {
      // The path matches the one ApplyRegisteredPresets checks: the library ID, then the preset
      // key.
      reg::Key mark;
      writer.Create(base + u"\\" + kRegisteredPresetsName + u"\\" + record.voiceLibId + u"\\" +
                        record.presetName,
                    &mark);  // a mark that cannot be made is not an error
    }
  }
  // DEFAULT is written after every record.
  return writer.Numbers(conf + u"\\DEFAULT",
                        {{u"VBS", defaultAddress.first}, {u"VPC", defaultAddress.second}});
}

}  // namespace

ResultCode WriteUVoiceConfiguration(const wstring& applicationId, const UVoiceRecordMap& records) {
  const wstring base = wstring(kUserBaseKey) + u"\\" + applicationId;
  reg::Status status;
  // Any exception thrown while building the write is reported as out of memory. Any status other
  // than success becomes kResultCannotWriteUVoiceConf.
  try {
    platform::CriticalSectionGuard guard(RegistryLock());
    status = reg::RunBatch(reg::kCurrentUser, [&](reg::Batch& batch) {
      return WriteConfiguration(batch, base, records);
    });
  } catch (...) {
    status = reg::kErrorOutOfMemory;
  }
  return status == reg::kSuccess ? kResultOk : kResultCannotWriteUVoiceConf;
}

// A negative count is stored as 0, which turns injection off.
void FailUVoiceConfOperationForTesting(int n) { g_failCountdown.store(n < 0 ? 0 : n); }

}  // namespace Osmira4
