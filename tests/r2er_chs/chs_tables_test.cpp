// The Mandarin tables and Bopomofo reading, checked against an independent writing of the
// syllable chart: every initial with every final it is listed with, and the syllables
// without an initial.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bopomofo.h"
#include "lyric_module_driver.h"
#include "mandarin_converter.h"
#include "mandarin_tables.h"

namespace r2er::chs {
namespace {

// The chart: pinyin initial -> phoneme; each final row: spellings, phonemes, initials.
std::map<std::string, std::string> ExpectedKeys() {
  // Maps each pinyin initial to its onset phoneme. The at() call below throws if a row names an
  // initial that is missing here.
  const std::map<std::string, std::string> initials = {
      {"b", "p"},      {"p", "p_h"},     {"m", "m"},   {"f", "f"},      {"d", "t"},
      {"t", "t_h"},    {"n", "n"},       {"l", "l"},   {"g", "k"},      {"k", "k_h"},
      {"h", "x"},      {"j", "ts\\"},    {"q", "ts\\_h"}, {"x", "s\\"}, {"zh", "ts`"},
      {"ch", "ts`_h"}, {"sh", "s`"},     {"r", "z`"},  {"z", "ts"},     {"c", "ts_h"},
      {"s", "s"}};
  // finals and initials are blank-separated lists: every final spelling in a row is combined with
  // every initial listed in that row.
  struct Row {
    const char* finals;
    const char* phonemes;
    const char* initials;
  };
  // Some finals appear in several rows because their phonemes depend on the initial. For example,
  // "i" is "i`" after zh ch sh r and "i\" after z c s, while "u", "uan" and "un" take y-forms
  // after j q x.
  const Row rows[] = {
      {"a", "a", "b p m f d t n l g k h zh ch sh z c s"},
      {"o", "o", "b p m f l"},
      {"e", "7", "m d t n l g k h zh ch sh r z c s"},
      {"i", "i", "b p m d t n l j q x"},
      {"i", "i`", "zh ch sh r"},
      {"i", "i\\", "z c s"},
      {"u", "u", "b p m f d t n l g k h zh ch sh r z c s"},
      {"u", "y", "j q x"},
      {"u: v", "y", "n l"},
      {"ai", "aI", "b p m d t n l g k h zh ch sh z c s"},
      {"ei", "ei", "b p m f d n l g k h zh sh z"},
      {"ao", "AU", "b p m d t n l g k h zh ch sh r z c s"},
      {"ou", "@U", "p m f d t n l g k h zh ch sh r z c s"},
      {"an", "a_n", "b p m f d t n l g k h zh ch sh r z c s"},
      {"en", "@_n", "b p m f d n g k h zh ch sh r z c s"},
      {"ang", "AN", "b p m f d t n l g k h zh ch sh r z c s"},
      {"eng", "@N", "b p m f d t n l g k h zh ch sh r z c s"},
      {"ong", "UN", "d t n l g k h zh ch r z c s"},
      {"ia", "ia", "d l j q x"},
      {"ie", "iE_r", "b p m d t n l j q x"},
      {"iao", "iAU", "b p m d t n l j q x"},
      {"iu", "i@U", "m d n l j q x"},
      {"ian", "iE_n", "b p m d t n l j q x"},
      {"in", "i_n", "b p m n l j q x"},
      {"iang", "iAN", "n l j q x"},
      {"ing", "iN", "b p m d t n l j q x"},
      {"iong", "iUN", "j q x"},
      {"ua", "ua", "g k h zh ch sh"},
      {"uo", "uo", "d t n l g k h zh ch sh r z c s"},
      {"uai", "uaI", "g k h zh ch sh"},
      {"ui", "uei", "d t g k h zh ch sh r z c s"},
      {"uan", "ua_n", "d t n l g k h zh ch sh r z c s"},
      {"uan", "y{_n", "j q x"},
      {"un", "u@_n", "d t l g k h zh ch sh r z c s"},
      {"un", "y_n", "j q x"},
      {"uang", "uAN", "g k h zh ch sh"},
      {"ue", "yE_r", "j q x"},
      {"ve u:e", "yE_r", "n l"},
  };
  // Each key is initial plus final, and its value is the initial's phoneme, a blank, then the
  // final's phonemes. For example, "q" + "uan" gives "ts\_h y{_n". If two rows produced the same
  // key, the later row would overwrite the earlier.
  std::map<std::string, std::string> keys;
  for (const Row& row : rows) {
    std::istringstream finals(row.finals);
    for (std::string final; finals >> final;) {
      std::istringstream names(row.initials);
      for (std::string initial; names >> initial;) {
        keys[initial + final] = initials.at(initial) + " " + row.phonemes;
      }
    }
  }
  // Syllables with no initial. Every blank-separated spelling in the first string maps to the same
  // phoneme string.
  const std::pair<const char*, const char*> alone[] = {
      {"a", "a"}, {"o", "o"}, {"e", "7"}, {"i yi", "i"}, {"u wu", "u"}, {"v yu u:", "y"},
      {"er", "@`"}, {"ai", "aI"}, {"ei", "ei"}, {"ao", "AU"}, {"ou", "@U"}, {"an", "a_n"},
      {"en", "@_n"}, {"ang", "AN"}, {"ya ia", "ia"}, {"ye ie", "iE_r"}, {"yao iao", "iAU"},
      {"you iou iu", "i@U"}, {"yan ian", "iE_n"}, {"yin in", "i_n"}, {"yang iang", "iAN"},
      {"ying ing", "iN"}, {"yong iong", "iUN"}, {"wa ua", "ua"}, {"wo uo", "uo"},
      {"wai uai", "uaI"}, {"wei uei ui", "uei"}, {"wan uan", "ua_n"}, {"wen uen un", "u@_n"},
      {"wang uang", "uAN"}, {"weng ueng", "u@N"}, {"yue ve u:e", "yE_r"},
      {"yuan van u:an", "y{_n"}, {"yun vn u:n", "y_n"},
  };
  for (const auto& [spellings, phonemes] : alone) {
    std::istringstream in(spellings);
    for (std::string key; in >> key;) keys[key] = phonemes;
  }
  return keys;
}

// The map comparison needs exactly the chart's keys and values, so a missing, extra or differing
// table entry fails. emplace reports a key that appears twice in the table.
TEST(MandarinTables, EveryKeyOfTheChartAndNoOther) {
  const std::map<std::string, std::string> expected = ExpectedKeys();
  ASSERT_EQ(expected.size(), 441u);
  std::map<std::string, std::string> table;
  for (const PinyinEntry& entry : PinyinPhonemeTable()) {
    EXPECT_TRUE(table.emplace(std::string(entry.pinyin), std::string(entry.phonemes)).second)
        << "duplicate key " << entry.pinyin;
  }
  EXPECT_EQ(table, expected);
}

// The original key, its upper-case form and the key followed by "-" must each match exactly
// key.size() units. found must equal the lower-case key even for upper-case text, and sound must
// equal the chart's phonemes.
TEST(MandarinTables, EveryKeyIsMatchedWholeInAnyCase) {
  for (const auto& [key, phonemes] : ExpectedKeys()) {
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& text : {key, upper, key + "-"}) {
      std::string_view found, sound;
      EXPECT_EQ(MatchPinyin(text, &found, &sound), key.size()) << text;
      EXPECT_EQ(found, key);
      EXPECT_EQ(sound, phonemes);
    }
  }
}

// Every key as a note of its own, through the built module: its phonemes whole (several
// run past phoneme slot 0), its key as text.
TEST(MandarinTables, EveryKeyConvertsAsANote) {
  // Loads the built module directly rather than through a fixture, so this test claims the
  // instance itself inside ConvertNotes.
  std::string error;
  auto module = r2er::testing::LyricModule::Load(R2ER_CHS_MODULE, &error);
  ASSERT_NE(module, nullptr) << error;
  std::vector<std::u16string> notes;
  std::vector<std::string> phonemes;
  for (const auto& [key, sound] : ExpectedKeys()) {
    // Each ASCII key is widened unit by unit into a UTF-16 note.
    notes.emplace_back(key.begin(), key.end());
    phonemes.push_back(sound);
  }
  const r2er::testing::PhonemeRun run = r2er::testing::ConvertNotes(*module, notes);
  ASSERT_TRUE(run.violations.empty()) << run.violations.front();
  ASSERT_EQ(run.results.size(), notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::u16string& got = run.results[i].phonemes;
    // The phonemes are narrowed back unit by unit, which is exact because the expected strings are
    // ASCII.
    EXPECT_EQ(std::string(got.begin(), got.end()), phonemes[i]) << phonemes[i];
    EXPECT_EQ(run.results[i].text, notes[i]);
    EXPECT_EQ(run.results[i].count, 1);
  }
}

// The second string of each pair is the expected match. "xiong" matches whole rather than "xi".
// "shi3" stops before the tone digit. "xi ong" stops at the blank. "ng" and "3" match nothing, so
// their found is not checked.
TEST(MandarinTables, LongestKeyWins) {
  const std::pair<const char*, const char*> cases[] = {
      {"xiong", "xiong"}, {"niang", "niang"}, {"zhuang", "zhuang"}, {"Zhuang", "zhuang"},
      {"nu:e", "nu:e"},   {"shi3", "shi"},    {"xi ong", "xi"},     {"ng", ""},
      {"3", ""},
  };
  for (const auto& [text, key] : cases) {
    std::string_view found, sound;
    EXPECT_EQ(MatchPinyin(text, &found, &sound), std::strlen(key)) << text;
    if (*key != '\0') {
      EXPECT_EQ(found, key) << text;
    }
  }
}

// Tone marks are dropped, so "ㄌㄩˋ" gives "lu:" and a string of tone marks alone gives "". A lone ㄓ
// or ㄙ gains its "i". The character "一" is read like ㄧ.
TEST(Bopomofo, SyllablesBecomePinyin) {
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"ㄌㄩˋ", "lu:"}, {u"ㄐㄩㄢ", "juan"}, {u"ㄦ", "er"},    {u"ㄓ", "zhi"},
      {u"ㄙ", "si"},     {u"ㄨㄥ", "weng"},   {u"ㄉㄨㄥ", "dong"}, {u"ㄧ", "yi"},
      {u"ㄩ", "yu"},     {u"ㄋㄧˇ", "ni"},    {u"ㄨㄟ", "wei"},  {u"ㄍㄨㄟ", "gui"},
      {u"ㄌㄧㄡ", "liu"}, {u"ㄒㄩㄥ", "xiong"}, {u"ㄩㄥ", "iong"}, {u"ㄅㄧㄣ", "bin"},
      {u"ㄅㄥ", "beng"},  {u"ㄧㄥ", "ying"},   {u"一ㄥ", "ying"}, {u"ˋˊ", ""},
  };
  for (const auto& [bopomofo, pinyin] : cases) {
    EXPECT_EQ(BopomofoToPinyin(bopomofo), pinyin) << pinyin;
  }
}

}  // namespace
}  // namespace r2er::chs
