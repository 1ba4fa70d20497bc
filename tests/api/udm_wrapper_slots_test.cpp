// The user dictionary wrapper's slots that only a host reaches (the English lyric module
// calls slots 2 and 3): Delete, SeekToBeginWordPronunciation, GetSupportedLangName and
// RemoveDictionary, through the object IOsmira hands out and on a wrapper whose exports
// are not bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_harness.h"
#include "osmira/osmira_exports.h"
#include "udm_module_win.h"

using namespace apitest;
using namespace Osmira4;

namespace {

class UdmWrapperSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.InstallStandardRuntime();
    // Answers that no other export gives, so a slot bound to the wrong export shows.
    h.Configure(kUdmFile, "lang_name=Native name\nremove=24\n");
    h.LoadApi();
    ASSERT_EQ(h.Initialize(), 0u);
    osmira = h.CreateOsmira();
    ASSERT_NE(osmira, nullptr);
  }
  void TearDown() override {
    if (osmira) osmira->Release();
    h.Terminate();
  }
  ApiHarness h;
  IOsmira* osmira = nullptr;
};

TEST_F(UdmWrapperSlotsTest, HostSlotsReachTheirOwnExports) {
  IMutableUDMModule* editing = osmira->GetMutableUDMModule(1);
  IUDMModule* reading = osmira->GetUDMModule(1);
  ASSERT_NE(editing, nullptr);
  ASSERT_NE(reading, nullptr);
  h.ClearLog(kUdmFile);

  reading->Delete();
  reading->SeekToBeginWordPronunciation();
  editing->SeekToBeginWordPronunciation();
  EXPECT_EQ(Narrow(reading->GetSupportedLangName()), "Native name");
  EXPECT_EQ(Narrow(editing->GetSupportedLangName()), "Native name");
  EXPECT_EQ(Narrow(editing->GetSupportedLangEnName()), "English");
  EXPECT_EQ(editing->RemoveDictionary(u"Songs"), 24);
  EXPECT_EQ(editing->CreateDictionary(u"Other"), 0);
  editing->Delete();

  EXPECT_EQ(h.Log(kUdmFile),
            (std::vector<std::string>{"udmDelete", "udmSeekToBeginWordPronunciation",
                                      "udmSeekToBeginWordPronunciation",
                                      "udmRemoveDictionary Songs", "udmCreateDictionary Other",
                                      "udmDelete"}));
}

TEST_F(UdmWrapperSlotsTest, UnboundSlotsCallNothing) {
  // A wrapper of its own over the same library: loaded it forwards, unloaded it answers
  // the unbound defaults and reaches no export.
  const InitRecord record = ValidRecord();
  CMutableUDMModule_Win udm(&record, 1);
  const platform::wstring path = Wide(h.Runtime() + "/" + kUdmFile);
  ASSERT_EQ(udm.Load(path.c_str()), 0u);
  h.ClearLog(kUdmFile);
  EXPECT_EQ(udm.RemoveDictionary(u"A"), 24);
  EXPECT_EQ(Narrow(udm.GetSupportedLangName()), "Native name");
  ASSERT_EQ(udm.Unload(), 0u);

  udm.Delete();
  udm.SeekToBeginWordPronunciation();
  EXPECT_EQ(udm.GetSupportedLangName(), nullptr);
  EXPECT_EQ(udm.RemoveDictionary(u"B"), 2);
  CUDMModule_Win never(&record, 1);
  never.Delete();
  never.SeekToBeginWordPronunciation();
  EXPECT_EQ(never.GetSupportedLangName(), nullptr);

  EXPECT_EQ(h.Log(kUdmFile), (std::vector<std::string>{"udmRemoveDictionary A"}));
}

}  // namespace
