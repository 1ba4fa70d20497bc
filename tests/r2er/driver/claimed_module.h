// Test fixtures over a lyric module loaded by path: one that loads it once for the whole
// suite, and one holding the module's claimed instance for each test, with records and lists
// made on the heap at their exact size (a write past them shows under the sanitizers).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lyric_module_driver.h"

namespace r2er::testing {

// The module at kPath, loaded once for the suite (kPath: a character array of static
// storage holding the built module's path).
template <const char* kPath>
class SharedModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    module_ = LyricModule::Load(kPath, &error).release();
    ASSERT_NE(module_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  static LyricModule& module() { return *module_; }

  static inline LyricModule* module_ = nullptr;
};

class ClaimedModuleTest : public ::testing::Test {
 protected:
  explicit ClaimedModuleTest(std::string path) : path_(std::move(path)) {}

  void SetUp() override {
    std::string error;
    module_ = LyricModule::Load(path_, &error);
    ASSERT_NE(module_, nullptr) << error;
    ASSERT_EQ(module_->create(0, nullptr), kHandle);
  }
  void TearDown() override {
    if (module_) module_->destroy(kHandle);
  }
  // A cleared record holding `units` (may fill all 32 units, with no terminator).
  static std::unique_ptr<R2erLyricRecord> Record(std::u16string_view units) {
    auto record = std::make_unique<R2erLyricRecord>();
    std::memset(record.get(), 0, sizeof(R2erLyricRecord));
    units.copy(record->lyric, kLyricUnits);
    return record;
  }
  static std::unique_ptr<R2erPhonemeList> List() {
    auto list = std::make_unique<R2erPhonemeList>();
    std::memset(list.get(), 0, sizeof(R2erPhonemeList));
    return list;
  }
  // Every result ready now.
  std::vector<NoteResult> Drain() {
    std::vector<NoteResult> results;
    for (auto list = List(); module_->get(kHandle, list.get()) == kOk; list = List()) {
      results.push_back(ReadNoteResult(*list));
    }
    return results;
  }

  std::string path_;
  std::unique_ptr<LyricModule> module_;
};

}  // namespace r2er::testing
