// The Japanese tables: sizes, field limits, the compile-time code page 932 encoding of
// their keys checked against the platform's converter, and every key against the
// syllabary written out again here.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "japanese_tables.h"
#include "lyric_module_driver.h"
#include "platform/codepage.h"

namespace r2er::jpn {
namespace {

// The 8 digraph tables hold 357 keys between them. Every phoneme string has at most 7 characters,
// the width of a phoneme slot.
TEST(JapaneseTables, HoldTheirEntriesWithinTheirFields) {
  std::size_t digraphs = 0;
  for (const auto table : KanaDigraphTables()) {
    digraphs += table.size();
    for (const TableEntry& e : table) EXPECT_LE(e.phonemes.size(), 7u) << e.phonemes;
  }
  EXPECT_EQ(KanaDigraphTables().size(), 8u);
  EXPECT_EQ(digraphs, 357u);
  EXPECT_EQ(KanaPhonemeTable().size(), 243u);
  for (const TableEntry& e : KanaPhonemeTable()) EXPECT_LE(e.phonemes.size(), 7u);
  EXPECT_EQ(MoraicNasalTable().size(), 6u);
  EXPECT_EQ(KanaPairTable().size(), 16u);
}

TEST(JapaneseTables, KeyEncodingAgreesWithCodePage932) {
  // The ranges are printable ASCII, the hiragana and katakana blocks, the long-vowel mark and the
  // full-width hyphen-minus.
  const std::pair<char16_t, char16_t> ranges[] = {
      {0x20, 0x7E}, {0x3041, 0x3093}, {0x30A1, 0x30F6}, {0x30FC, 0x30FC}, {0xFF0D, 0xFF0D}};
  for (const auto& [first, last] : ranges) {
    for (char16_t c = first; c <= last; ++c) {
      std::string expected;
      ASSERT_TRUE(platform::WideToCodePage(932, std::u16string(1, c), &expected)) << int(c);
      const TableKey key = EncodeKey(std::u16string(1, c));
      // The compile-time key must equal, byte for byte, what the platform converter makes of the
      // same character.
      EXPECT_EQ(std::string(key.view()), expected) << std::hex << int(c);
    }
  }
}

// The tables written out again from the syllabary, independently of the module's source:
// every key (kana in UTF-16, romaji) with its phonemes.
using KeyTable = std::multimap<std::u16string, std::string>;

// Katakana from U+30A1 to U+30F6 sit 0x60 above their hiragana, so subtracting 0x60 converts them,
// for example ア U+30A2 to あ U+3042. Other characters give unrelated values, so callers pass only
// katakana that have a hiragana form.
std::u16string Hiragana(std::u16string katakana) {
  for (char16_t& c : katakana) c = static_cast<char16_t>(c - 0x60);
  return katakana;
}

// Splits on whitespace, so "fa tsa" gives {"fa", "tsa"}.
std::vector<std::string> Words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Widens each byte to one unit, which is right only for ASCII.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Each base plus small kana yields four keys, one for each mix of scripts. Romaji keys have their
// own phoneme list because some bases have no romaji: the ィ row has 7 bases but 6 romaji, with
// none for ウィ.
KeyTable ExpectedDigraphs() {
  struct Row {
    char16_t small;  // small katakana
    std::u16string bases;  // katakana before it
    std::vector<std::string> phonemes;  // per base
    const char* romaji;
    std::vector<std::string> romajiPhonemes;
  };
  const std::vector<std::string> ya = {"k' a", "S a", "tS a", "t' a", "J a", "C a", "m' a",
                                       "4' a", "g' a", "dZ a", "d' a", "b' a", "p' a", "p\\' a"};
  // Drops the final vowel letter of the first n entries of ya and appends another vowel, so "k' a"
  // becomes "k' M". The ョ row takes only 13, leaving out the フ entry.
  auto withVowel = [&](const char* vowel, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(ya[i].substr(0, ya[i].size() - 1) + vowel);
    return out;
  };
  const Row rows[] = {
      {u'ァ', u"フツ", {"p\\ a", "ts a"}, "fa tsa", {"p\\ a", "ts a"}},
      {u'ィ', u"ウスズツテデフ", {"w i", "s i", "dz i", "ts i", "t' i", "d' i", "p\\' i"},
       "si zi tsi ti di fi", {"s i", "dz i", "ts i", "t' i", "d' i", "p\\' i"}},
      {u'ゥ', u"トド", {"t M", "d M"}, "tu du", {"t M", "d M"}},
      {u'ェ', u"イウキシチツテニヒミリギジデビピフ",
       {"j e", "w e", "k' e", "S e", "tS e", "ts e", "t' e", "J e", "C e", "m' e", "4' e", "g' e",
        "dZ e", "d' e", "b' e", "p' e", "p\\ e"},
       "ye kye she che tse tye nye hye mye rye gye je dye bye pye fe",
       {"j e", "k' e", "S e", "tS e", "ts e", "t' e", "J e", "C e", "m' e", "4' e", "g' e", "dZ e",
        "d' e", "b' e", "p' e", "p\\ e"}},
      {u'ォ', u"ウツフ", {"w o", "ts o", "p\\ o"}, "tso fo", {"ts o", "p\\ o"}},
      {u'ャ', u"キシチテニヒミリギジデビピフ", ya,
       "kya sha cha tya nya hya mya rya gya ja dya bya pya fya", ya},
      {u'ュ', u"キシチテニヒミリギジデビピフ", withVowel("M", 14),
       "kyu shu chu tyu nyu hyu myu ryu gyu ju dyu byu pyu fyu", withVowel("M", 14)},
      {u'ョ', u"キシチテニヒミリギジデビピ", withVowel("o", 13),
       "kyo sho cho tyo nyo hyo myo ryo gyo jo dyo byo pyo", withVowel("o", 13)},
  };
  KeyTable keys;
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < row.bases.size(); ++i) {
      const std::u16string kata(1, row.bases[i]);
      const std::u16string hira = Hiragana(kata);
      const std::u16string smallKata(1, row.small), smallHira = Hiragana(smallKata);
      for (const std::u16string& key :
           {kata + smallKata, hira + smallHira, kata + smallHira, hira + smallKata}) {
        // Uses at(i), which throws rather than reading past a phoneme list shorter than its bases.
        keys.emplace(key, row.phonemes.at(i));
      }
    }
    const std::vector<std::string> romaji = Words(row.romaji);
    // at(i) also guards a romaji list longer than its phonemes.
    for (std::size_t i = 0; i < romaji.size(); ++i) keys.emplace(Wide(romaji[i]), row.romajiPhonemes.at(i));
  }
  return keys;
}

// Each single kana yields katakana, hiragana and romaji keys. ji and zu appear in both the ザ row
// and the ダ row, and the multimap keeps both copies, which makes up the 243 entries.
KeyTable ExpectedSingles() {
  struct Row {
    std::u16string katakana;
    const char* romaji;
    const char* phonemes;  // per character, separated by ","
  };
  const Row rows[] = {
      {u"アイウエオ", "a i u e o", "a,i,M,e,o"},
      {u"カキクケコ", "ka ki ku ke ko", "k a,k' i,k M,k e,k o"},
      {u"サシスセソ", "sa shi su se so", "s a,S i,s M,s e,s o"},
      {u"タチツテト", "ta chi tsu te to", "t a,tS i,ts M,t e,t o"},
      {u"ナニヌネノ", "na ni nu ne no", "n a,J i,n M,n e,n o"},
      {u"ハヒフヘホ", "ha hi fu he ho", "h a,C i,p\\ M,h e,h o"},
      {u"マミムメモ", "ma mi mu me mo", "m a,m' i,m M,m e,m o"},
      {u"ラリルレロ", "ra ri ru re ro", "4 a,4' i,4 M,4 e,4 o"},
      {u"ガギグゲゴ", "ga gi gu ge go", "g a,g' i,g M,g e,g o"},
      {u"ザジズゼゾ", "za ji zu ze zo", "dz a,dZ i,dz M,dz e,dz o"},
      {u"ダヂヅデド", "da ji zu de do", "d a,dZ i,dz M,d e,d o"},
      {u"バビブベボ", "ba bi bu be bo", "b a,b' i,b M,b e,b o"},
      {u"パピプペポ", "pa pi pu pe po", "p a,p' i,p M,p e,p o"},
      {u"ヤユヨ", "ya yu yo", "j a,j M,j o"},
      {u"ワヰヱヲ", "wa wi we wo", "w a,w i,w e,o"},
  };
  KeyTable keys;
  for (const Row& row : rows) {
    std::vector<std::string> phonemes;
    std::stringstream in(row.phonemes);
    // Splits on commas because phonemes themselves contain blanks.
    for (std::string p; std::getline(in, p, ',');) phonemes.push_back(p);
    const std::vector<std::string> romaji = Words(row.romaji);
    for (std::size_t i = 0; i < row.katakana.size(); ++i) {
      keys.emplace(row.katakana.substr(i, 1), phonemes.at(i));
      keys.emplace(Hiragana(row.katakana.substr(i, 1)), phonemes.at(i));
      // wo is "w o" while ヲ and を are "o".
      keys.emplace(Wide(romaji.at(i)), romaji[i] == "wo" ? "w o" : phonemes.at(i));
    }
  }
  // Small kana get keys in both scripts but no romaji.
  const std::u16string small = u"ァィゥェォャュョヮ";
  const char* smallPhonemes[] = {"a", "i", "M", "e", "o", "j a", "j M", "j o", "w a"};
  for (std::size_t i = 0; i < small.size(); ++i) {
    keys.emplace(small.substr(i, 1), smallPhonemes[i]);
    keys.emplace(Hiragana(small.substr(i, 1)), smallPhonemes[i]);
  }
  // ヵ, ヶ and ヴ are keyed in katakana only.
  keys.emplace(u"ヵ", "k a");
  keys.emplace(u"ヶ", "k e");
  keys.emplace(u"ヴ", "b M");
  // Each sokuon spelling, in both scripts and four romaji forms, maps to "Sil".
  for (const char16_t* sokuon : {u"ッ", u"っ", u"ltu", u"ltsu", u"xtu", u"xtsu"}) keys.emplace(sokuon, "Sil");
  return keys;
}

// Converts each entry's code page 932 bytes back to UTF-16 with the platform converter. A failed
// conversion is reported, but its entry is still added, so the comparison then fails too.
KeyTable Decoded(std::span<const TableEntry> entries) {
  KeyTable keys;
  for (const TableEntry& e : entries) {
    std::u16string key;
    EXPECT_TRUE(platform::CodePageToWide(932, e.text(), &key));
    keys.emplace(key, std::string(e.phonemes));
  }
  return keys;
}

TEST(JapaneseTables, EveryKeyMatchesTheSyllabary) {
  KeyTable digraphs;
  // Merging multimaps moves every element, so keys repeated across tables are kept and still
  // counted.
  for (const auto table : KanaDigraphTables()) digraphs.merge(Decoded(table));
  const KeyTable expectedDigraphs = ExpectedDigraphs();
  // The rewritten table must itself reach 357 entries, so both the counts and the contents are
  // pinned.
  EXPECT_EQ(expectedDigraphs.size(), 357u);
  EXPECT_EQ(digraphs, expectedDigraphs);

  const KeyTable singles = Decoded(KanaPhonemeTable());
  const KeyTable expectedSingles = ExpectedSingles();
  EXPECT_EQ(expectedSingles.size(), 243u);
  EXPECT_EQ(singles, expectedSingles);
}

// Every key as a note of its own, through the built module: its phonemes, its key as text.
TEST(JapaneseTables, EveryKeyConvertsAsANote) {
  std::string error;
  auto module = r2er::testing::LyricModule::Load(R2ER_JPN_MODULE, &error);
  ASSERT_NE(module, nullptr) << error;
  // The multimap iterates in key order, so duplicate keys are adjacent, which the skip below
  // relies on.
  KeyTable all = ExpectedDigraphs();
  all.merge(ExpectedSingles());
  std::vector<std::u16string> notes;
  std::vector<std::string> phonemes;
  for (const auto& [key, sound] : all) {
    if (!notes.empty() && notes.back() == key) continue;  // ji and zu stand twice
    notes.push_back(key);
    phonemes.push_back(sound);
  }
  // All keys go through one conversion as consecutive notes, and results come back in the same
  // order as the notes.
  const r2er::testing::PhonemeRun run = r2er::testing::ConvertNotes(*module, notes);
  ASSERT_TRUE(run.violations.empty()) << run.violations.front();
  ASSERT_EQ(run.results.size(), notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::u16string& got = run.results[i].phonemes;
    // Narrows each unit to a char, which is valid because every expected phoneme string is ASCII.
    EXPECT_EQ(std::string(got.begin(), got.end()), phonemes[i]) << i;
    EXPECT_EQ(run.results[i].text, notes[i]) << i;
  }
}

}  // namespace
}  // namespace r2er::jpn
