// A fake voice database manager. Configuration keys:
//   init=N                             answer of Initialize (default 0)
//   voicelib=id|name|path|languageId   an installed voice library (repeatable)
//   uvoice=bank|program|name|libId     a UVoice with parameters 1..5 (repeatable)
//   create_null=1                      CreateDBM gives null
//   iter_extra=N                       voice-library iterators claim N items more than they hold
//   explib=path                        an expression library (no vibrato presets) at that path
// Logs Initialize, the reference counts of CreateDBM/CreateDBM2/Release, and Terminate.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fake_support.h"
#include "osmira/dbm_exports.h"

using namespace Osmira4;

namespace {

// Describes one installed voice library built from a "voicelib" entry. The object owns its
// strings, so the pointers its getters return stay valid only while it lives, which is inside the
// iterator that created it. The DRP is always empty, the generation is always 4, and every default
// parameter is 0.
class FakeVoiceLib final : public IVoiceLib {
 public:
  FakeVoiceLib(platform::wstring id, platform::wstring name, platform::wstring path,
               std::uint32_t language)
      : id_(std::move(id)), name_(std::move(name)), path_(std::move(path)), language_(language) {}
  const platform::wchar* GetID() override { return id_.c_str(); }
  const platform::wchar* GetDRP() override { return u""; }
  std::uint32_t GetLanguageID() override { return language_; }
  std::uint32_t GetGeneration() override { return 4; }
  const platform::wchar* GetName() override { return name_.c_str(); }
  const platform::wchar* GetPath() override { return path_.c_str(); }
  std::int32_t GetDefaultParameter(std::uint32_t index) override { return 0; }

 private:
  platform::wstring id_, name_, path_;
  std::uint32_t language_;
};

// Describes one UVoice built from a "uvoice" entry. The object owns its name and library ID. The
// library name is always "library", and every secondary library field is empty.
class FakeUVoice final : public IUVoice2 {
 public:
  FakeUVoice(std::int32_t bank, std::int32_t program, platform::wstring name,
             platform::wstring libId)
      : bank_(bank), program_(program), name_(std::move(name)), libId_(std::move(libId)) {}
  std::int32_t GetBankSelect() override { return bank_; }
  std::int32_t GetProgramChange() override { return program_; }
  // Indexes 0 to 4 give 1 to 5; every other index gives 0. For example, GetParameter(2) returns 3
  // and GetParameter(7) returns 0.
  std::int32_t GetParameter(std::uint32_t index) override {
    return index < 5 ? static_cast<std::int32_t>(index) + 1 : 0;
  }
  std::int32_t IsDefault() override { return 0; }
  const platform::wchar* GetName() override { return name_.c_str(); }
  const platform::wchar* GetVoiceLibName() override { return u"library"; }
  const platform::wchar* GetVoiceLibID() override { return libId_.c_str(); }
  std::int32_t GetParameter2(std::uint32_t index) override { return 0; }
  const platform::wchar* GetSecondaryVoiceLibName() override { return u""; }
  const platform::wchar* GetSecondaryVoiceLibID() override { return u""; }

 private:
  std::int32_t bank_, program_;
  platform::wstring name_, libId_;
};

// Reads the configuration again on each call and keeps entries in file order. An entry must split
// into exactly four fields or it is skipped. For example, "a|Alto|/v/a|1" gives ID a, name Alto,
// path /v/a and language 1, while "a|Alto|/v/a" is skipped.
std::vector<std::unique_ptr<FakeVoiceLib>> ConfiguredLibraries() {
  std::vector<std::unique_ptr<FakeVoiceLib>> libraries;
  for (const std::string& entry : fake::ConfigValues("voicelib")) {
    const auto f = fake::SplitFields(entry);
    if (f.size() != 4) continue;
    libraries.push_back(std::make_unique<FakeVoiceLib>(
        fake::Wide(f[0]), fake::Wide(f[1]), fake::Wide(f[2]),
        static_cast<std::uint32_t>(std::stoul(f[3]))));
  }
  return libraries;
}

// Takes a snapshot of the configured libraries when it is constructed, so later configuration
// changes do not reach it. It lives on the heap and owns its libraries, so each pointer that Next
// returns dies when Release deletes the iterator.
class FakeVoiceLibIter final : public IVoiceLibIter {
 public:
  FakeVoiceLibIter() : items_(ConfiguredLibraries()) {}
  void Release() override {
    fake::Log("VoiceLibIter Release");
    delete this;
  }
  std::int32_t GetCount() override {
    // The count includes iter_extra but the items do not. With two libraries and iter_extra=1,
    // GetCount returns 3, yet HasNext turns 0 after two calls to Next.
    return static_cast<std::int32_t>(items_.size() + fake::ConfigInt("iter_extra", 0));
  }
  void Reset() override { cursor_ = 0; }
  // HasNext and Next go by the libraries actually held, never by GetCount.
  std::int32_t HasNext() override { return cursor_ < items_.size() ? 1 : 0; }
  IVoiceLib* Next() override { return cursor_ < items_.size() ? items_[cursor_++].get() : nullptr; }

 private:
  std::vector<std::unique_ptr<FakeVoiceLib>> items_;
  std::size_t cursor_ = 0;
};

class FakeExpLib final : public IExpLib {
 public:
  explicit FakeExpLib(platform::wstring path) : path_(std::move(path)) {}
  const platform::wchar* GetName() override { return u"expression"; }
  const platform::wchar* GetPath() override { return path_.c_str(); }
  IExpVibratoIter* CreateVibratoIterator() override { return nullptr; }

 private:
  platform::wstring path_;
};

bool g_initialised = false;
// Counts CreateDBM and CreateDBM2 calls that no Release has matched yet. Each singleton is deleted
// when its count reaches zero.
std::uint32_t g_refs1 = 0, g_refs2 = 0;

// Slots shared by both singletons.
template <typename Base>
class FakeDBMBase : public Base {
 public:
  // Every error query reports no error: code 0 and empty messages.
  std::uint32_t GetLastErrorCode() override { return 0; }
  const platform::wchar* GetLastErrorMessage() override { return u""; }
  const platform::wchar* GetErrorMessage(std::uint32_t) override { return u""; }
  std::uint32_t GetVersion() override { return kDBMVersion; }
  std::uint32_t RegisterCallback(UVoiceChangeCallback, std::uint64_t, std::uint64_t) override {
    return 0;
  }
  // Scans the "uvoice" entries in file order, and the first entry whose bank and program both
  // match wins. The manager keeps the voice, and the next match replaces it, which destroys the
  // voice returned earlier. A miss returns null and leaves the previous voice in place.
  IUVoice* GetUVoice(std::int32_t bank, std::int32_t program) override {
    fake::Log("GetUVoice " + std::to_string(bank) + " " + std::to_string(program));
    for (const std::string& entry : fake::ConfigValues("uvoice")) {
      const auto f = fake::SplitFields(entry);
      if (f.size() == 4 && std::stoi(f[0]) == bank && std::stoi(f[1]) == program) {
        uvoice_ = std::make_unique<FakeUVoice>(bank, program, fake::Wide(f[2]), fake::Wide(f[3]));
        return uvoice_.get();
      }
    }
    return nullptr;
  }
  IUVoice* GetDefaultUVoice() override { return nullptr; }
  IUVoiceIter* CreateUVoiceIterator() override { return nullptr; }
  IVoiceLib* GetVoiceLib(const platform::wchar*) override { return nullptr; }
  // Builds a fresh iterator on each call. The caller must call its Release, which logs and deletes
  // it.
  IVoiceLibIter* CreateVoiceLibIterator() override {
    fake::Log("CreateVoiceLibIterator");
    return new FakeVoiceLibIter();
  }
  // Builds the expression library once, from the first "explib" value, and then reuses it, so a
  // later change to that path is not seen. With no "explib" entry it returns null while any cached
  // library stays alive.
  IExpLib* GetExpLib() override {
    const auto paths = fake::ConfigValues("explib");
    if (paths.empty()) return nullptr;
    if (!expLib_) expLib_ = std::make_unique<FakeExpLib>(fake::Wide(paths.front()));
    return expLib_.get();
  }
  std::int32_t IsProgramChangeFull(std::uint32_t) override { return 0; }

 private:
  std::unique_ptr<FakeUVoice> uvoice_;
  std::unique_ptr<FakeExpLib> expLib_;
};

class FakeDBM final : public FakeDBMBase<IMutableDBM> {
 public:
  void Release() override;
  IUVoiceEditor* CreateUVoiceEditor() override { return nullptr; }
};

class FakeDBM2 final : public FakeDBMBase<IMutableDBM2> {
 public:
  void Release() override;
  IXSynthGroupIter* CreateXSynthGroupIterator() override { return nullptr; }
  IStringList* GetXSynthPartnerList(const platform::wchar*) override { return nullptr; }
  IUVoiceEditor2* CreateUVoiceEditor() override { return nullptr; }
};

// Points to the live singleton, or is null before the first create and after the last release.
FakeDBM* g_dbm = nullptr;
FakeDBM2* g_dbm2 = nullptr;

// Ignores a call on any object other than the current singleton, and any call made while the count
// is already zero. The log shows the count after the decrement: with refs 2 it logs "refs=1" and
// keeps the object, and with refs 1 it logs "refs=0", clears g_dbm and deletes it.
void FakeDBM::Release() {
  if (this != g_dbm || g_refs1 == 0) return;
  fake::Log("Release DBM refs=" + std::to_string(g_refs1 - 1));
  if (--g_refs1 == 0) {
    g_dbm = nullptr;
    delete this;
  }
}

void FakeDBM2::Release() {
  if (this != g_dbm2 || g_refs2 == 0) return;
  fake::Log("Release DBM2 refs=" + std::to_string(g_refs2 - 1));
  if (--g_refs2 == 0) {
    g_dbm2 = nullptr;
    delete this;
  }
}

}  // namespace

// Logs the API version as 0x plus eight hex digits (0 when the record is null), along with the
// application ID. It returns the configured answer, and only an answer of 0 marks the module
// initialised, so init=5 returns 5 and leaves it uninitialised.
FAKE_EXPORT std::uint32_t Initialize(const InitRecord* record) {
  char version[16];
  std::snprintf(version, sizeof version, "0x%08X", record ? record->apiVersion : 0);
  fake::Log(std::string("Initialize version=") + version +
            " app=" + (record ? fake::Narrow(record->applicationId) : std::string("null")));
  const auto answer = static_cast<std::uint32_t>(fake::ConfigInt("init", 0));
  if (answer == 0) g_initialised = true;
  return answer;
}

// With create_null set, it returns null without touching the count. Otherwise it reuses the
// singleton, and each call adds one reference that needs its own Release.
FAKE_EXPORT IMutableDBM* CreateDBM() {
  if (fake::ConfigInt("create_null", 0)) {
    fake::Log("CreateDBM null");
    return nullptr;
  }
  if (!g_dbm) g_dbm = new FakeDBM();
  ++g_refs1;
  fake::Log("CreateDBM refs=" + std::to_string(g_refs1));
  return g_dbm;
}

#ifndef FAKE_OMIT_CREATE_DBM2
// Has no create_null option. Building with FAKE_OMIT_CREATE_DBM2 leaves this export out.
FAKE_EXPORT IMutableDBM2* CreateDBM2() {
  if (!g_dbm2) g_dbm2 = new FakeDBM2();
  ++g_refs2;
  fake::Log("CreateDBM2 refs=" + std::to_string(g_refs2));
  return g_dbm2;
}
#endif

// Drops just one reference from each live singleton. With refs 2, the object survives at refs 1.
FAKE_EXPORT void Terminate() {
  fake::Log("Terminate");
  if (g_dbm) g_dbm->Release();
  if (g_dbm2) g_dbm2->Release();
  g_initialised = false;
}
