// The keyword file ("singer.inf") and the phonetic text files, against golden text.
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "voicedb/keyword_file.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_text_files.h"
#include "voicedb/phonetic_unit_group.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Each keyword is bound to a member variable with a default. The registration order (Name,
// SamplingRate, Language) is the order Write uses in the golden text.
struct SingerInfo {
  std::string name;
  float rate = 0.0f;
  std::string language;
  CKeywordFile file;
  SingerInfo() {
    file.AddString("Name", &name, "Undefined");
    file.AddFloat("SamplingRate", &rate, 44100.0f);
    file.AddString("Language", &language, "Japanese");
  }
};

}  // namespace

TEST(KeywordFile, WritesTheGoldenSingerInfo) {
  testsupport::TempDir temp;
  SingerInfo info;
  // A fresh Write gives the defaults: strings quoted and the float with six decimals.
  info.file.Write((temp / "singer.inf").c_str());
  EXPECT_EQ(info.file.error, 0u);
  EXPECT_EQ(ReadFile(temp / "singer.inf"),
            "Name = \"Undefined\"\nSamplingRate = 44100.000000\nLanguage = \"Japanese\"\n");
  // Quotes and backslashes are escaped so every value reads back.
  info.name = "Say \"hi\" C:\\voice";
  info.rate = -0.5f;
  info.file.Write((temp / "singer.inf").c_str());
  EXPECT_EQ(ReadFile(temp / "singer.inf"),
            "Name = \"Say \\\"hi\\\" C:\\\\voice\"\nSamplingRate = -0.500000\nLanguage = \"Japanese\"\n");
  SingerInfo back;
  back.file.Read((temp / "singer.inf").c_str());
  EXPECT_EQ(back.file.error, 0u);
  EXPECT_EQ(back.name, "Say \"hi\" C:\\voice");
  EXPECT_EQ(back.rate, -0.5f);
  // The directory "missing" does not exist, so Write sets error to 1.
  info.file.Write((temp / "missing/singer.inf").c_str());
  EXPECT_EQ(info.file.error, 1u);
}

TEST(KeywordFile, ReadsItsTextFormat) {
  testsupport::TempDir temp;
  // Lines whose first non-blank character is '#' or '/' are comments, and '=' needs no spaces
  // around it. A quoted value may run over lines and use \" escapes. "yes" is not a boolean, and
  // "-42abc" yields its leading -42.
  WriteFile(temp / "a.inf",
            "# comment\n"
            "  / also a comment\n"
            "Nope = 1\n"
            "SamplingRate=48000\n"
            "\tName \t=  \"two\n"
            "lines \\\" q\"\n"
            "Flag = yes\n"
            "Count = -42abc\n");
  std::string name;
  float rate = 0.0f;
  std::uint32_t flag = 5;
  std::int32_t count = 0;
  CKeywordFile file;
  // A null default leaves the string empty, as the next check shows.
  file.AddString("Name", &name, nullptr);
  file.AddFloat("SamplingRate", &rate, 1.0f);
  file.AddBool("Flag", &flag, 1);
  file.AddInt("Count", &count, 0);
  EXPECT_EQ(name, "");
  testing::internal::CaptureStderr();
  file.Read((temp / "a.inf").c_str());
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors, "Line 3: error: unknown keyword 'Nope'\n");
  EXPECT_EQ(file.error, 1u);
  EXPECT_EQ(rate, 48000.0f);
  EXPECT_EQ(name, "two\nlines \" q");
  // The flag began at 5; AddBool stored its default of 1, and the rejected "yes" left it there
  // while setting bit 0 of valueError.
  EXPECT_EQ(flag, 1u);
  EXPECT_EQ(file.valueError & 1u, 1u);
  EXPECT_EQ(count, -42);

  struct Case {
    const char* text;
    std::uint32_t expected;
  };
  // ParseBool accepts "true" and "1" as 1, and "false" and "0" as 0.
  for (const Case& c : {Case{"true", 1}, Case{"0", 0}, Case{"false", 0}, Case{"1", 1}}) {
    std::uint32_t v = 9;
    file.ParseBool(&v, c.text);
    EXPECT_EQ(v, c.expected) << c.text;
  }

  // Unterminated strings are reported with their first line and keep what was read; a
  // quoted value keeps at most 1023 characters.
  WriteFile(temp / "b.inf", "Name = \"" + std::string(1500, 'x') + "\"\nSamplingRate = 8000\nName = \"open\nmore");
  testing::internal::CaptureStderr();
  file.Read((temp / "b.inf").c_str());
  errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors, "Unterminated string starting at line 3\n");
  EXPECT_EQ(rate, 8000.0f);
  EXPECT_EQ(name, "open\nmore");
  WriteFile(temp / "c.inf", "Name = \"" + std::string(1500, 'x') + "\"\n");
  file.Read((temp / "c.inf").c_str());
  EXPECT_EQ(name.size(), 1023u);

  testing::internal::CaptureStderr();
  file.Read((temp / "none.inf").c_str());
  // A missing file is reported on stderr with "Error opening file" and sets error to 1.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error opening file"), std::string::npos);
  EXPECT_EQ(file.error, 1u);
}

TEST(PhoneticTextFiles, TemplateFileGoldenTextAndRoundTrip) {
  testsupport::TempDir temp;
  ResonanceTemplateMap templates;
  templates["a"] = {{500.0, -3.0}, {1500.25, 12.5}};
  templates["N"] = {{250.0, -40.125}};
  // Entries come out in key order ("N" before "a"), pairs are written with six decimals, and the
  // file ends with one blank line.
  ASSERT_TRUE(WriteEpRResonanceTemplates((temp / "epr_templates.txt").c_str(), templates));
  EXPECT_EQ(ReadFile(temp / "epr_templates.txt"),
            "epr_resonances_templates:\n"
            "\ttemplate(phoneme=\"N\"):\n"
            "\t\t250.000000, -40.125000\n"
            "\ttemplate(phoneme=\"a\"):\n"
            "\t\t500.000000, -3.000000\n"
            "\t\t1500.250000, 12.500000\n"
            "\n");
  ResonanceTemplateMap back;
  // Reading returns 1 on success, and the result equals the map that was written.
  EXPECT_EQ(ReadEpRResonanceTemplates((temp / "epr_templates.txt").c_str(), back), 1);
  EXPECT_EQ(back, templates);

  ResonanceTemplateMap empty;
  ASSERT_TRUE(WriteEpRResonanceTemplates((temp / "empty.txt").c_str(), empty));
  EXPECT_EQ(ReadFile(temp / "empty.txt"), "epr_resonances_templates:\n\n");
  EXPECT_EQ(ReadEpRResonanceTemplates((temp / "none.txt").c_str(), back), 0);
  // An empty map still writes the heading and a blank line. A missing file reads as 0, and a
  // missing directory makes Write return false.
  EXPECT_FALSE(WriteEpRResonanceTemplates((temp / "no/x.txt").c_str(), empty));
}

TEST(PhoneticTextFiles, GroupFileBuildsTheDictionary) {
  testsupport::TempDir temp;
  // The group with no name is skipped together with its member. A member indented by two tabs is
  // not taken, and neither is "lost" after it, so UnvoicedPlosives holds only "k" and "a". The "#
  // close" note is stripped from "i".
  WriteFile(temp / "groups.txt",
            "# phonetic groups\n"
            "phonetic_group(name=\"Vowels\", voiced=true):\n"
            "\ta\n"
            "\ti  # close\n"
            "phonetic_group(voiced=false):\n"
            "\tignored\n"
            "phonetic_group(name=\"UnvoicedPlosives\", voiced=false):\n"
            "\tk\n"
            "\ta\n"
            "\t\tdeeper\n"
            "\tlost\n"
            "phonetic_group(name=\"Silence\", voiced=false):\n"
            "\tSil\n"
            "default_epr_resonances_templates:\n"
            "\ttemplate(phoneme=\"a\"):\n"
            "\t\t700.0, -2.5\n");
  CPhoneticDictionary d;
  // BuildFromPhoneticGroupText returns 0 on success and sets kHasUnitGroup.
  ASSERT_EQ(d.BuildFromPhoneticGroupText((temp / "groups.txt").c_str()), 0);
  ASSERT_EQ(d.GetPhonemeCount(), 4);
  const char* names[] = {"a", "i", "k", "Sil"};
  // Phonemes are numbered by first appearance. "a" keeps the voicing of its first group (Vowels)
  // even though it reappears among the unvoiced plosives.
  const std::uint8_t voiced[] = {1, 1, 0, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(d.GetPhonemeAt(static_cast<std::uint8_t>(i))->name, names[i]);
    EXPECT_EQ(d.GetPhonemeAt(static_cast<std::uint8_t>(i))->voiced, voiced[i]) << names[i];
  }
  EXPECT_EQ(d.FindPhonemeIndex("ignored"), -1);
  EXPECT_EQ(d.FindPhonemeIndex("deeper"), -1);
  ASSERT_NE(d.GetUnitGroup(), nullptr);
  EXPECT_EQ(d.GetFlags() & CPhoneticDictionary::kHasUnitGroup, CPhoneticDictionary::kHasUnitGroup);
  EXPECT_EQ(d.GetUnitGroup()->GetClassCount(), 3);
  EXPECT_EQ(d.GetUnitGroup()->IsPhonemeInGroup("a", "UnvoicedPlosives"), 1);
  // Id 2 is "k", the third phoneme.
  EXPECT_EQ(d.GetUnitGroup()->IsIdInGroup(2, "UnvoicedPlosives"), 1);
  EXPECT_EQ(d.GetUnitGroup()->GetMemberCount(1), 2);
  EXPECT_STREQ(d.GetSilencePhonemeName(), "Sil");
  EXPECT_EQ(d.GetResonanceTemplates().at("a").at(0).second, -2.5);
}
