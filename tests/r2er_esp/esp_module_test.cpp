// The built cx_z2av4_ESP.so through its exports: words over several notes, holds and the
// closing consonants, refused lyrics and their fall-back, the end of input, syllables by
// hand and by transcription, and the bounds of what it writes into a list.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lyric_module_driver.h"

namespace r2er::esp::testing {
namespace {

using r2er::testing::LyricModule;
using r2er::testing::NoteResult;
using r2er::testing::ReadNoteResult;

// Equality compares both fields, so each case checks the text a note echoes back as well as its
// phonemes.
struct Note {
  std::u16string phonemes, text;
  bool operator==(const Note&) const = default;
};

// Each UTF-16 unit is narrowed to a char for failure messages, so only ASCII text prints as
// written.
std::ostream& operator<<(std::ostream& os, const Note& n) {
  std::string p(n.phonemes.begin(), n.phonemes.end()), t(n.text.begin(), n.text.end());
  return os << "{" << p << " / " << t << "}";
}

// A non-zero fill byte lets a test see which parts of the list the module wrote and which it left
// as passed.
std::unique_ptr<R2erPhonemeList> List(unsigned char fill = 0) {
  auto list = std::make_unique<R2erPhonemeList>();
  std::memset(list.get(), fill, sizeof(R2erPhonemeList));
  return list;
}

// The module is loaded once for the suite, and every test uses the same kHandle; TearDown destroys
// it so that a test stopped by a failed assertion leaves no open handle for the next one.
class SpanishModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    module_ = LyricModule::Load(R2ER_ESP_MODULE, &error).release();
    ASSERT_NE(module_, nullptr) << error;
  }
  static void TearDownTestSuite() { delete module_; }
  void TearDown() override { module_->destroy(kHandle); }

  // Every result the module has ready, read as the API does.
  std::vector<Note> Drain() {
    std::vector<Note> out;
    for (;;) {
      auto list = List();
      const std::int32_t answer = module_->get(kHandle, list.get());
      // The first answer other than kOk ends the drain, and it must be kNotReady with a count of
      // 0.
      if (answer != kOk) {
        EXPECT_EQ(answer, kNotReady);
        EXPECT_EQ(list->count, 0);
        return out;
      }
      EXPECT_GE(list->count, 1);
      const NoteResult r = ReadNoteResult(*list);
      out.push_back(Note{r.phonemes, r.text});
    }
  }

  // The streaming order: per note put and get while 0; then the end of input.
  std::vector<Note> Sing(const std::vector<std::u16string>& notes) {
    std::vector<Note> out;
    // No user dictionary is passed, so every lyric goes through the module's own transcription.
    EXPECT_EQ(module_->create(0, nullptr), kHandle);
    for (const std::u16string& note : notes) {
      const R2erLyricRecord record = r2er::testing::MakeRecord(note);
      EXPECT_EQ(module_->put(kHandle, &record), kOk);
      // A note's result may come ready only after later notes, as with a closing consonant held
      // over "-" notes, so each put is followed by a drain that collects whatever is ready, in
      // order.
      for (Note& n : Drain()) out.push_back(std::move(n));
    }
    // A null record ends the input; the last drain collects the results still pending, such as a
    // word cut off by the end.
    EXPECT_EQ(module_->put(kHandle, nullptr), kOk);
    for (Note& n : Drain()) out.push_back(std::move(n));
    EXPECT_EQ(module_->destroy(kHandle), kOk);
    EXPECT_EQ(out.size(), notes.size()) << "one result per note";
    return out;
  }

  // count reports the list's raw count, so a caller can check it is 0 even when no syllable texts
  // are read.
  std::vector<std::u16string> Syllables(std::u16string_view lyric, std::int32_t* count = nullptr) {
    EXPECT_EQ(module_->create(0, nullptr), kHandle);
    const R2erLyricRecord record = r2er::testing::MakeRecord(lyric);
    auto list = List();
    EXPECT_EQ(module_->getSyllable(kHandle, &record, list.get(), 1), kOk);
    EXPECT_EQ(module_->destroy(kHandle), kOk);
    if (count) *count = list->count;
    return r2er::testing::ReadSyllableTexts(*list);
  }

  static LyricModule* module_;
};

LyricModule* SpanishModule::module_ = nullptr;

TEST_F(SpanishModule, WordsOverNotesHoldsAndClosingConsonants) {
  struct Case {
    std::vector<std::u16string> notes;
    std::vector<Note> expected;
  } cases[] = {
      {{u"ca-", u"sa"}, {{u"k a", u"ca-"}, {u"s a", u"sa"}}},
      {{u"casa"}, {{u"a", u"casa"}}},  // two syllables on one note: refused
      {{u"sol"}, {{u"s o l", u"sol"}}},
      // The closing n waits for the note that ends the hold.
      {{u"can-", u"-", u"/"}, {{u"k a", u"can-"}, {u"-", u"-"}, {u"- n", u"/"}}},
      {{u"can-", u"-", u"ta"}, {{u"k a", u"can-"}, {u"-", u"-"}, {u"n t a", u"ta"}}},
      {{u"can-", u"/", u"ta"}, {{u"k a", u"can-"}, {u"- n", u"/"}, {u"t a", u"ta"}}},
      {{u"can-", u"-", u"-", u"ta"},
       {{u"k a", u"can-"}, {u"-", u"-"}, {u"-", u"-"}, {u"n t a", u"ta"}}},
      {{u"can-", u"ta"}, {{u"k a n", u"can-"}, {u"t a", u"ta"}}},  // no hold: n stays
      {{u"'ar-", u"bol"}, {{u"a r", u"'ar-"}, {u"B o l", u"bol"}}},
      {{u"la casa"}, {{u"a", u"la casa"}}},     // two words
      {{u"c4"}, {{u"a", u"c4"}}},               // a digit
      {{u"\u3042"}, {{u"a", u"?"}}},            // nothing Windows-1252 can hold
      {{u"ca-", u"/sa"}, {{u"a", u"ca-"}, {u"a", u"/sa"}}},  // "/" starting the last lyric
      {{u"-", u"/"}, {{u"-", u"-"}, {u"a", u"/"}}},            // a hold with no syllable
      {{u"de", u"la", u"gue-", u"rra"},
       {{u"d e", u"de"}, {u"l a", u"la"}, {u"g e", u"gue-"}, {u"rr a", u"rra"}}},
  };
  for (const Case& c : cases) {
    // The first note of a case labels it in a failure message.
    const std::u16string& first = c.notes.front();
    EXPECT_EQ(Sing(c.notes), c.expected) << std::string(first.begin(), first.end());
  }
}

TEST_F(SpanishModule, AWordCutOffByTheEndOfInputSingsTheDefault) {
  // "ca-" never gets its closing syllable, so the end of input settles it with the fall-back "a",
  // still echoing its text.
  EXPECT_EQ(Sing({u"ca-"}), (std::vector<Note>{{u"a", u"ca-"}}));
  EXPECT_EQ(Sing({u"can-", u"-"}), (std::vector<Note>{{u"a", u"can-"}, {u"-", u"-"}}));

  // Lyrics put after the end of input, before any get, start a new phrase.
  ASSERT_EQ(module_->create(0, nullptr), kHandle);
  const R2erLyricRecord ca = r2er::testing::MakeRecord(u"ca-");
  const R2erLyricRecord sol = r2er::testing::MakeRecord(u"sol");
  ASSERT_EQ(module_->put(kHandle, &ca), kOk);
  ASSERT_EQ(module_->put(kHandle, nullptr), kOk);
  // The end of input has already settled "ca-", so "sol" starts a new phrase, and a single drain
  // returns both results in order.
  ASSERT_EQ(module_->put(kHandle, &sol), kOk);
  EXPECT_EQ(Drain(), (std::vector<Note>{{u"a", u"ca-"}, {u"s o l", u"sol"}}));
}

TEST_F(SpanishModule, PhonemeSlotsCarryOneSeparatingBlank) {
  ASSERT_EQ(module_->create(0, nullptr), kHandle);
  const R2erLyricRecord record = r2er::testing::MakeRecord(u"sol");
  ASSERT_EQ(module_->put(kHandle, &record), kOk);
  // The 0x5A fill makes the check on texts[1] prove that the module cleared the rest of the list,
  // not that it was already zero.
  auto list = List(0x5A);
  ASSERT_EQ(module_->get(kHandle, list.get()), kOk);
  ASSERT_EQ(list->count, 3);
  EXPECT_EQ(std::u16string(list->phonemes[0]), u"s ");
  EXPECT_EQ(std::u16string(list->phonemes[1]), u"o ");
  EXPECT_EQ(std::u16string(list->phonemes[2]), u"l");
  EXPECT_EQ(std::u16string(list->texts[0]), u"sol");
  EXPECT_EQ(list->texts[1][0], 0) << "the rest of the list is cleared";
  // Nothing ready: count 0, everything else as passed.
  auto empty = List(0x5A);
  EXPECT_EQ(module_->get(kHandle, empty.get()), kNotReady);
  EXPECT_EQ(empty->count, 0);
  // On kNotReady only count is written; the text slot still holds the two fill bytes 0x5A, read as
  // 0x5A5A.
  EXPECT_EQ(empty->texts[0][0], 0x5A5A);
  // A null list is refused with kFailed, not kNotReady.
  EXPECT_EQ(module_->get(kHandle, nullptr), kFailed);
}

TEST_F(SpanishModule, SyllablesByHandOrByTranscription) {
  EXPECT_EQ(Syllables(u"casa"), (std::vector<std::u16string>{u"ca-", u"sa"}));
  EXPECT_EQ(Syllables(u"Chico"), (std::vector<std::u16string>{u"Chi-", u"co"}));
  // A leading apostrophe marks the accent, which the syllable text gives back as "á".
  EXPECT_EQ(Syllables(u"'arbol"), (std::vector<std::u16string>{u"\u00E1r-", u"bol"}));
  EXPECT_EQ(Syllables(u"guerra"), (std::vector<std::u16string>{u"gue-", u"rra"}));
  EXPECT_EQ(Syllables(u"ca-sa"), (std::vector<std::u16string>{u"ca-", u"sa"}));
  // A "/" inside the lyric keeps it whole as one syllable.
  EXPECT_EQ(Syllables(u"ca/sa"), (std::vector<std::u16string>{u"ca/sa"}));
  EXPECT_EQ(Syllables(u"can-"), (std::vector<std::u16string>{u"can-"}));
  // Each of these lyrics gives no syllables and a count of 0: two words, a digit, no vowel, an
  // empty lyric, and "desoirá".
  for (const std::u16string lyric : {u"la casa", u"c4sa", u"pst", u"", u"desoir\u00E1"}) {
    std::int32_t count = -1;
    EXPECT_TRUE(Syllables(lyric, &count).empty()) << std::string(lyric.begin(), lyric.end());
    EXPECT_EQ(count, 0);
  }
}

TEST_F(SpanishModule, TextToPhonemesThroughTheSyllables) {
  const r2er::testing::PhonemeRun run =
      r2er::testing::ConvertToPhonemes(*module_, u"la guerra de 'arbol");
  // The message is built only when the check fails, that is when violations is not empty, so
  // front() always has an element to read.
  EXPECT_TRUE(run.violations.empty()) << run.violations.front();
  EXPECT_EQ(run.syllables, (std::vector<std::u16string>{u"la", u"gue-", u"rra", u"de",
                                                        u"\u00E1r-", u"bol"}));
  std::vector<std::u16string> phonemes;
  for (const NoteResult& r : run.results) phonemes.push_back(r.phonemes);
  EXPECT_EQ(phonemes, (std::vector<std::u16string>{u"l a", u"g e", u"rr a", u"d e", u"a r",
                                                   u"B o l"}));
}

TEST_F(SpanishModule, LongAndHostileInputKeepsOneResultPerNote) {
  // A word held over many notes, lyrics of 31 characters, and a long run of holds.
  std::vector<std::u16string> notes = {u"can-"};
  // Notes 1 to 40 are holds, so the "/" that ends the hold is note 41.
  for (int i = 0; i < 40; ++i) notes.push_back(u"-");
  notes.push_back(u"/");
  notes.push_back(std::u16string(31, u'a'));
  notes.push_back(std::u16string(30, u'a') + u"-");
  notes.push_back(std::u16string(31, u'-'));
  notes.push_back(u"//");
  notes.push_back(u"a-");
  for (int i = 0; i < 40; ++i) notes.push_back(u"la-");
  notes.push_back(u"la");
  const std::vector<Note> results = Sing(notes);
  // An ASSERT here stops the test before the indexing below if Sing returned the wrong number of
  // results.
  ASSERT_EQ(results.size(), notes.size());
  // The closing n of "can-" waits through all 40 holds and is sung on the "/" that ends them.
  EXPECT_EQ(results[41], (Note{u"- n", u"/"}));
  EXPECT_EQ(results.back(), (Note{u"l a", u"la"}));
}

}  // namespace
}  // namespace r2er::esp::testing
