// Singer arrays, parameter sets and voice parameter bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "voicedb/avoice_parameter.h"
#include "voicedb/db_params.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_singer_array.h"

TEST(SingerArray, EntriesLookupsAndCompaction) {
  CDBSingerArray array(1, 2);
  auto* s0 = new CDBSinger(nullptr, "/nonexistent", "A", 44100.0f, 0);
  auto* s1 = new CDBSinger(nullptr, "/nonexistent", "B", 44100.0f, 0);
  ASSERT_EQ(array.SetSinger(0, s0), 0u);
  ASSERT_EQ(array.SetSinger(1, s1), 0u);
  // Only indexes 0 and 1 exist in this array, so index 2 is rejected with 1.
  EXPECT_EQ(array.SetSinger(2, s1), 1u);
  ASSERT_EQ(array.SetEntry(0, -1, -1, 0, nullptr), 0u);
  ASSERT_EQ(array.SetEntry(1, -1, -1, 0, nullptr), 0u);
  // Bank 128 is rejected.
  EXPECT_EQ(array.SetEntry(1, 128, 0, 0, nullptr), 1u);
  std::int32_t bank = 0, program = 0;
  EXPECT_EQ(array.GetEntry(2, &bank, &program, nullptr), 1u);
  // Both entries were set with bank and program −1, so (0, 0) matches nothing. The (−1, −1)
  // look-up also returns null even though Contains reports the pair present.
  EXPECT_EQ(array.FindSinger(0, 0), nullptr);
  EXPECT_EQ(array.FindSinger(-1, -1), nullptr);
  EXPECT_TRUE(array.Contains(-1, -1));

  // Host entries share library singers and go with Compact.
  ASSERT_EQ(array.Grow(), 0u);
  UVoiceTableEntryV4 record{};
  SetUVoiceId(record.voiceLibraryId, u"LIB1");
  ASSERT_EQ(array.SetSinger(2, s1), 0u);
  ASSERT_EQ(array.SetEntry(2, 3, 4, 1, &record), 0u);
  EXPECT_EQ(array.FindSinger(3, 4), s1);
  EXPECT_EQ(array.GetFlagOf(3, 4), 1);
  UVoiceTableEntryV4 copy{};
  EXPECT_EQ(array.GetEntry(2, &bank, &program, &copy), 0u);
  EXPECT_EQ(copy.bankSelect, 3);
  EXPECT_EQ(copy.programChange, 4);
  EXPECT_TRUE(UVoiceIdsEqual(copy.voiceLibraryId, record.voiceLibraryId));
  // Compact drops the host entry that shared s1, leaving two entries, so (3, 4) is no longer
  // found.
  array.Compact();
  EXPECT_EQ(array.GetCount(), 2);
  EXPECT_EQ(array.FindSinger(3, 4), nullptr);
  // Truncate(3) fails with 1 once only two entries remain.
  EXPECT_EQ(array.Truncate(3), 1u);
  // The destructor deletes s0 and s1 once (the sanitizers check it).
}

TEST(SingerArray, CompactOfHostEntriesOnlyKeepsThem) {
  CDBSingerArray array(0, 1);
  // The single entry is set without a record and with flag 1, and Compact keeps it.
  array.SetEntry(0, 1, 1, 1, nullptr);
  array.Compact();
  EXPECT_EQ(array.GetCount(), 1);
  EXPECT_EQ(array.GetFlag(0), 1);
  EXPECT_EQ(array.Grow(), 1u);  // not owning: no growth
}

TEST(UVoiceIds, ComparedWithinTheirFields) {
  UVoiceTableEntryV4 a, b;
  // Every character of both fields is filled, so neither holds a terminator.
  for (std::size_t i = 0; i < kUVoiceIdField; ++i) a.voiceLibraryId[i] = b.voiceLibraryId[i] = u'X';
  // No terminator within the field: the comparison stops at the field's end.
  EXPECT_TRUE(UVoiceIdsEqual(a.voiceLibraryId, b.voiceLibraryId));
  b.voiceLibraryId[kUVoiceIdField - 1] = u'Y';
  EXPECT_FALSE(UVoiceIdsEqual(a.voiceLibraryId, b.voiceLibraryId));
  SetUVoiceId(a.voiceLibraryId, u"ABCDEFGHIJKLMNOPQRSTU");  // cut to 16
  EXPECT_EQ(UVoiceIdLength(a.voiceLibraryId), 16u);
}

TEST(Params, RecordsAndLookups) {
  CDBParamsArray fixed(0);
  // An array built with 0 refuses AddNew; the one built with 1 accepts it.
  EXPECT_EQ(fixed.AddNew(), 1u);
  CDBParamsArray array(1);
  ASSERT_EQ(array.AddNew(), 0u);
  CDBParams* vib = array.Current();
  vib->SetKind(CDBParams::kVibratoPreset);
  vib->value = 7;
  vib->SetName("Normal");
  ASSERT_EQ(array.AddNew(), 0u);
  array.Current()->SetKind(CDBParams::kExpressionPath);
  array.Current()->SetPath("/x/exp");

  char name[8];
  // "Normal" plus its terminator is 7 characters and fits the 8-character buffer. A lookup with
  // last argument 8 matches nothing and fails.
  EXPECT_EQ(array.FindName(name, sizeof(name), 0, 0, 9, 7), 0u);
  EXPECT_STREQ(name, "Normal");
  char tiny[4] = "zz";
  EXPECT_EQ(array.FindName(tiny, sizeof(tiny), 0, 0, 9, 7), 1u);  // bounded by the capacity
  EXPECT_EQ(array.FindName(name, sizeof(name), 0, 0, 9, 8), 1u);
  platform::wchar wide[8];
  EXPECT_EQ(array.FindNameWide(wide, 8, 0, 0, 9, 7), 0u);
  EXPECT_EQ(platform::wstring(wide), u"Normal");
  EXPECT_EQ(array.FindValue(9, 0, 0, "Normal"), 7);
  EXPECT_EQ(array.ListByName(9, "Normal", nullptr), 1);

  CDBParams unnamed;
  char keep[4] = "abc";
  // With no name stored, GetName succeeds and leaves the buffer as it was, while GetPath writes an
  // empty string.
  EXPECT_EQ(unnamed.GetName(keep, sizeof(keep)), 0u);
  EXPECT_STREQ(keep, "abc");  // untouched
  EXPECT_EQ(unnamed.GetPath(keep, sizeof(keep)), 0u);
  EXPECT_STREQ(keep, "");
  // A null buffer is rejected.
  EXPECT_EQ(unnamed.GetName(nullptr, 4), 1u);
  std::string longText(257, 'a');
  unnamed.SetName(longText.c_str());
  char big[400];
  // After a 257-character name, GetName fails even into a 400-byte buffer.
  EXPECT_EQ(unnamed.GetName(big, sizeof(big)), 1u);
  CDBParams copy;
  EXPECT_EQ(vib->CopyTo(&copy), 0u);
  EXPECT_STREQ(copy.Name(), "Normal");
  // Copying into null is rejected with 1.
  EXPECT_EQ(vib->CopyTo(nullptr), 1u);
}

TEST(VoiceParameter, BytesAndNormalisation) {
  struct Case {
    std::int8_t b;
    float value;
  } cases[] = {{127, 1.0f}, {64, 0.5f}, {1, 0.0078125f}, {0, 0.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(CAVoiceParameter::Normalize(c.b), c.value);
  CAVoiceParameter p;
  EXPECT_EQ(p.GetById(22), 64);
  // Id 22 reads 64 by default but refuses to be set.
  EXPECT_EQ(p.SetById(22, 5), 1u);
  // Setting id 18 to 127 is what GetNormalizedP5 reads back as 1.0.
  EXPECT_EQ(p.SetById(18, 127), 0u);
  EXPECT_FLOAT_EQ(p.GetNormalizedP5(), 1.0f);
  p.SetP11(127);
  // P11 at 127 reads back as 24 dB.
  EXPECT_FLOAT_EQ(p.GetLevelDb(), 24.0f);
  CAVoiceParameter q;
  q.Clear();
  p.CopyTo(q);
  EXPECT_EQ(q.Get(5), 127);
  EXPECT_EQ(q.Get(11), 0);  // P11 is not copied
}
