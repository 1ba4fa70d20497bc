// The test environment of the voice database manager's tests: a fresh registry folder and
// a fresh installation folder per test, with helpers to install libraries and start the
// voice database in-process.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dbm/dbm_app.h"
#include "dbm/entry_points.h"
#include "dbm/uvoice_conf_writer.h"
#include "dbmkit/hive_table.h"
#include "dbmkit/installation.h"
#include "osmira/init_record.h"
#include "osmira/mutable_dbm.h"
#include "platform/registry.h"
#include "platform/utf.h"
#include "support/temp_dir.h"

namespace dbmtest {

// Gives a reference back at the end of its scope.
struct DbmRef {
  void operator()(Osmira4::IDBM* dbm) const { dbm->Release(); }
};
using DbmHolder = std::unique_ptr<Osmira4::IMutableDBM, DbmRef>;
using Dbm2Holder = std::unique_ptr<Osmira4::IMutableDBM2, DbmRef>;
struct EditorRef {
  void operator()(Osmira4::IUVoiceEditor* editor) const { editor->Release(); }
};
using EditorHolder = std::unique_ptr<Osmira4::IUVoiceEditor, EditorRef>;
using Editor2Holder = std::unique_ptr<Osmira4::IUVoiceEditor2, EditorRef>;

inline Osmira4::InitRecord MakeRecord(const std::string& applicationId = dbmkit::kTestApplicationId) {
  Osmira4::InitRecord record{};
  record.apiVersion = 0x04020001;
  const platform::wstring id = platform::Utf8ToUtf16Lenient(applicationId);
  for (std::size_t i = 0; i < id.size() && i < Osmira4::kApplicationIdField; ++i) {
    record.applicationId[i] = id[i];
  }
  return record;
}

inline std::string Utf8(const char16_t* text) {
  return text ? platform::Utf16ToUtf8Lenient(platform::View(text)) : std::string("<null>");
}

// A library spec with an id, a language id and five defaults.
inline dbmkit::LibrarySpec Library(const std::string& id, std::uint32_t languageId = 0,
                                   const std::string& name = "") {
  dbmkit::LibrarySpec spec;
  spec.id = id;
  spec.languageId = languageId;
  spec.name = name.empty() ? id : name;
  for (int i = 0; i < 5; ++i) spec.defaults[i] = i + 1;
  return spec;
}

class DbmTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Osmira4::DbmTerminate();
    Osmira4::FailUVoiceConfOperationForTesting(0);
    platform::reg::FailNthWriteForTesting(0);
  }

  std::string Voices() const { return dir_ / "voices"; }
  std::string Root() const { return dir_ / "runtime"; }

  void Install(const dbmkit::LibrarySpec& spec) { dbmkit::InstallLibrary(spec, Voices()); }
  void InstallExpLib(const dbmkit::ExpLibSpec& spec = dbmkit::DefaultExpLib()) {
    dbmkit::InstallExpressionLibrary(Root(), spec);
  }
  // One library "ARIA" (language 0) and the default expression library.
  void InstallMinimal() {
    Install(Library("ARIA", 0, "Aria"));
    InstallExpLib();
  }

  std::uint32_t Init(const std::string& applicationId = dbmkit::kTestApplicationId) {
    const Osmira4::InitRecord record = MakeRecord(applicationId);
    return Osmira4::DbmInitialize(&record);
  }
  // Terminate then Initialize again (a fresh scan of registry and disk).
  std::uint32_t Restart() {
    Osmira4::DbmTerminate();
    return Init();
  }

  std::string UserDump() const { return dbmkit::DumpHive(1); }
  std::string ConfDump() const {
    return dbmkit::DumpHive(1, dbmkit::UserAppKey() + "\\UVOICE_UCONF");
  }

  testsupport::TempRegistry registry_;
  testsupport::TempDir dir_;
};

}  // namespace dbmtest
