// The built cx_z2av4_ENG.so with its built-in dictionary: one-note words, words over
// several notes, the user dictionary before the built-in one, unknown words, syllables,
// and the bounds of every copy into a record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <filesystem>

#include "fake_user_dictionary.h"
#include "lyric_module_driver.h"
#include "platform/wide.h"
#include "support/temp_dir.h"

namespace r2er::eng::testing {
namespace {

using r2er::testing::LyricModule;
using r2er::testing::NoteResult;
using r2er::testing::ReadNoteResult;

struct Note {
  std::u16string phonemes, text;
  bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Note& n) {
  std::string p(n.phonemes.begin(), n.phonemes.end()), t(n.text.begin(), n.text.end());
  return os << "{" << p << " / " << t << "}";
}

class EnglishModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    module_ = LyricModule::Load(R2ER_ENG_MODULE, &error).release();
    ASSERT_NE(module_, nullptr) << error;
  }
  static void TearDownTestSuite() { delete module_; }
  void TearDown() override { module_->destroy(kHandle); }

  // The API's streaming order: per note put and get while 0; then the end of input.
  std::vector<Note> Sing(const std::vector<std::u16string>& notes, Osmira4::IUDMModule* udm) {
    std::vector<Note> out;
    EXPECT_EQ(module_->create(0, udm), kHandle);
    auto drain = [&] {
      for (;;) {
        auto list = std::make_unique<R2erPhonemeList>();
        std::memset(list.get(), 0, sizeof(R2erPhonemeList));
        const std::int32_t answer = module_->get(kHandle, list.get());
        if (answer != kOk) {
          EXPECT_EQ(answer, kNotReady);
          return;
        }
        EXPECT_GE(list->count, 1);
        EXPECT_LE(list->count, 32);
        const NoteResult r = ReadNoteResult(*list);
        out.push_back(Note{r.phonemes, r.text});
      }
    };
    for (const std::u16string& note : notes) {
      const R2erLyricRecord record = r2er::testing::MakeRecord(note);
      EXPECT_EQ(module_->put(kHandle, &record), kOk);
      drain();
    }
    EXPECT_EQ(module_->put(kHandle, nullptr), kOk);
    drain();
    EXPECT_EQ(module_->destroy(kHandle), kOk);
    EXPECT_EQ(out.size(), notes.size()) << "one result per note";
    return out;
  }

  std::vector<std::u16string> Syllables(std::u16string_view lyric, Osmira4::IUDMModule* udm) {
    EXPECT_EQ(module_->create(0, udm), kHandle);
    const R2erLyricRecord record = r2er::testing::MakeRecord(lyric);
    auto list = std::make_unique<R2erPhonemeList>();
    std::memset(list.get(), 0, sizeof(R2erPhonemeList));
    EXPECT_EQ(module_->getSyllable(kHandle, &record, list.get(), 1), 0);
    EXPECT_EQ(module_->destroy(kHandle), kOk);
    return r2er::testing::ReadSyllableTexts(*list);
  }

  static inline LyricModule* module_ = nullptr;
  FakeUserDictionary user_;
};

TEST_F(EnglishModule, OneNoteWords) {
  for (Osmira4::IUDMModule* udm : {static_cast<Osmira4::IUDMModule*>(&user_),
                                   static_cast<Osmira4::IUDMModule*>(nullptr)}) {
    // Without a user dictionary object each word is sung whole on its note, with no text.
    const bool texts = udm != nullptr;
    EXPECT_EQ(Sing({u"love", u"Star", u"tree", u"I'm"}, udm),
              (std::vector<Note>{{u"l0 V v", texts ? u"love" : u""},
                                 {u"s t Q@", texts ? u"Star" : u""},
                                 {u"th r i:", texts ? u"tree" : u""},
                                 {u"aI m", texts ? u"I'm" : u""}}));
  }
}

// The slots themselves, not re-joined: every phoneme but the last ends in one blank, unless
// it fills its slot (7 units).
TEST_F(EnglishModule, PhonemeSlotsCarryTheirSeparators) {
  user_.words[u"SEVEN"] = {u"abcdefg V_1 n", u"seven"};
  ASSERT_EQ(module_->create(0, &user_), kHandle);
  for (const auto& [lyric, slots] :
       {std::pair<std::u16string, std::vector<std::u16string>>{u"love", {u"l0 ", u"V ", u"v"}},
        {u"seven", {u"abcdefg", u"V ", u"n"}},
        {u"a", {u"@"}}}) {
    const R2erLyricRecord record = r2er::testing::MakeRecord(lyric);
    ASSERT_EQ(module_->put(kHandle, &record), kOk);
    auto list = std::make_unique<R2erPhonemeList>();
    std::memset(list.get(), 0, sizeof(R2erPhonemeList));
    ASSERT_EQ(module_->get(kHandle, list.get()), kOk);
    ASSERT_EQ(list->count, static_cast<std::int32_t>(slots.size()));
    for (std::size_t i = 0; i < slots.size(); ++i) {
      EXPECT_EQ(std::u16string(list->phonemes[i]), slots[i]) << i;
    }
  }
}

// The dictionary is part of the module: a copy alone in an empty folder still knows words.
TEST(EnglishModuleAlone, NeedsNoFileBesideIt) {
  testsupport::TempDir dir;
  const std::string copy = dir / "cx_z2av4_ENG.so";
  std::filesystem::copy_file(R2ER_ENG_MODULE, copy);
  std::string error;
  auto module = LyricModule::Load(copy, &error);
  ASSERT_NE(module, nullptr) << error;
  const r2er::testing::PhonemeRun run = r2er::testing::ConvertNotes(*module, {u"star", u"love"});
  ASSERT_EQ(run.results.size(), 2u);
  EXPECT_EQ(run.results[0].phonemes, u"s t Q@");
  EXPECT_EQ(run.results[1].phonemes, u"l0 V v");
}

TEST_F(EnglishModule, WordsOverSeveralNotes) {
  for (Osmira4::IUDMModule* udm : {static_cast<Osmira4::IUDMModule*>(&user_),
                                   static_cast<Osmira4::IUDMModule*>(nullptr)}) {
    EXPECT_EQ(Sing({u"hel-", u"lo", u"beau-", u"ti-", u"-", u"ful"}, udm),
              (std::vector<Note>{{u"h @", u"hel-"},
                                 {u"l0 @U", u"lo"},
                                 {u"bh j u:", u"beau-"},
                                 {u"th @", u"ti-"},
                                 {u"-", u"-"},
                                 {u"f @ l", u"ful"}}))
        << (udm ? "with" : "without") << " a user dictionary";
  }
  // A two-vowel word on one note, and a word whose notes outnumber its vowels.
  EXPECT_EQ(Sing({u"hello", u"love-", u"ly-", u"ness"}, &user_),
            (std::vector<Note>{{u"u:", u"hello"}, {u"u:", u"love-"}, {u"u:", u"ly-"}, {u"u:", u"ness"}}));
  // Without a user dictionary object a word on one note sings all its phonemes there, with
  // no text.
  EXPECT_EQ(Sing({u"hello", u"Beautiful", u"zzxq"}, nullptr),
            (std::vector<Note>{{u"h @ l0 @U", u""},
                               {u"bh j u: th @ f @ l", u""},
                               {u"u:", u"zzxq"}}));
}

TEST_F(EnglishModule, UserDictionaryComesFirst) {
  user_.words[u"HELLO"] = {u"h e l @U_1 @U_0", u"hel-lo"};
  user_.words[u"ZORBLAX"] = {u"z O:_1 bh l0 {_0 k s", u"zor-blax"};
  EXPECT_EQ(Sing({u"hel-", u"lo", u"zor-", u"blax", u"love"}, &user_),
            (std::vector<Note>{{u"u:", u"hel-"}, {u"u:", u"lo"},  // 3 vowels, 2 notes
                               {u"z O: bh", u"zor-"}, {u"l0 { k s", u"blax"},
                               {u"l0 V v", u"love"}}));
  user_.words[u"HELLO"] = {u"h e l @U_1", u"hel-lo"};
  EXPECT_EQ(Sing({u"Hel-", u"lo"}, &user_),
            (std::vector<Note>{{u"h e", u"Hel-"}, {u"l @U", u"lo"}}));
  EXPECT_GT(user_.lookups, 0);
}

TEST_F(EnglishModule, UnknownWordsAndPendingWordsSingTheDefault) {
  EXPECT_EQ(Sing({u"zzxq", u"qq-", u"zz", u"hel-", u"-"}, &user_),
            (std::vector<Note>{{u"u:", u"zzxq"}, {u"u:", u"qq-"}, {u"u:", u"zz"},
                               {u"u:", u"hel-"}, {u"-", u"-"}}));
  // An empty record sent straight to the module (the API sends none) still is a note.
  EXPECT_EQ(Sing({u"love", u"hel-", u""}, &user_).size(), 3u);
}

TEST_F(EnglishModule, EveryCopyIntoARecordIsBounded) {
  std::u16string many;
  for (int i = 0; i < 40; ++i) many += u"k ";
  many += u"V_1";
  user_.words[u"LONG"] = {u"@verylongsymbol_1 n", u"long"};
  user_.words[u"MANY"] = {many, u"many"};
  const std::vector<Note> notes = Sing({u"long", u"many"}, &user_);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].phonemes, u"u: n");
  EXPECT_EQ(std::count(notes[1].phonemes.begin(), notes[1].phonemes.end(), u' '), 31)
      << "at most 32 phonemes on a note";
  // A word over more notes than a word may have: every note still gets a result.
  std::vector<std::u16string> pieces(70, u"la-");
  pieces.push_back(u"la");
  EXPECT_EQ(Sing(pieces, &user_).size(), 71u);
}

TEST_F(EnglishModule, SyllablesFollowTheDictionaries) {
  EXPECT_EQ(Syllables(u"Beautiful", nullptr),
            (std::vector<std::u16string>{u"Beau-", u"ti-", u"ful"}));
  EXPECT_EQ(Syllables(u"hElLo", &user_), (std::vector<std::u16string>{u"hEl-", u"Lo"}));
  EXPECT_EQ(Syllables(u"ca-sa", &user_), (std::vector<std::u16string>{u"ca-", u"sa"}));
  EXPECT_EQ(Syllables(u"ca/sa", &user_), (std::vector<std::u16string>{u"ca/sa"}));
  EXPECT_EQ(Syllables(u"zzxq", &user_), (std::vector<std::u16string>{u"zzxq"})) << "kept whole";
  user_.words[u"TOMATO"] = {u"t @ m eI t @U", u"to-ma-to"};
  EXPECT_EQ(Syllables(u"Tomato", &user_), (std::vector<std::u16string>{u"To-", u"ma-", u"to"}));
  user_.words[u"ODD"] = {u"Q d", u"o-d-d-x"};  // does not fit the lyric
  EXPECT_EQ(Syllables(u"odd", &user_), (std::vector<std::u16string>{u"odd"}));
}

TEST_F(EnglishModule, ConvertsATextInTheApiOrder) {
  const r2er::testing::PhonemeRun run = r2er::testing::ConvertToPhonemes(*module_, u"Hello my world");
  EXPECT_TRUE(run.violations.empty());
  EXPECT_EQ(run.syllables, (std::vector<std::u16string>{u"Hel-", u"lo", u"my", u"world"}));
  ASSERT_EQ(run.results.size(), 4u);
  EXPECT_EQ(run.results[0].phonemes, u"h @");
  EXPECT_EQ(run.results[1].phonemes, u"l0 @U");
  EXPECT_EQ(run.results[2].phonemes, u"m aI");
  EXPECT_EQ(run.results[3].phonemes, u"w @r l d");
}

}  // namespace
}  // namespace r2er::eng::testing
