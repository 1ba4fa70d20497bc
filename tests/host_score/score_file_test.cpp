// The reference host's score file: pitches, lengths, notes with lyrics or phonemes, the
// settings that carry over, errors that name the line, and a hostile sweep.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "score_file.h"
#include "support/temp_dir.h"

namespace {

TEST(ScoreFile, PitchesAndLengths) {
  struct Pitch {
    const char* text;
    int number;
  };
  for (const Pitch& p : {Pitch{"C4", 60}, Pitch{"c4", 60}, Pitch{"C#4", 61}, Pitch{"Db4", 61}, Pitch{"A4", 69},
                         Pitch{"B3", 59}, Pitch{"Cb4", 59}, Pitch{"C-1", 0}, Pitch{"G9", 127}, Pitch{"64", 64},
                         Pitch{"0", 0}, Pitch{"127", 127}, Pitch{"G#9", -1}, Pitch{"H4", -1}, Pitch{"128", -1},
                         Pitch{"C", -1}, Pitch{"C10", -1}, Pitch{"", -1}, Pitch{"-1", -1}}) {
    EXPECT_EQ(host::ParsePitch(p.text), p.number) << p.text;
  }
  EXPECT_DOUBLE_EQ(host::ParseLength("1", 120.0), 500.0);
  EXPECT_DOUBLE_EQ(host::ParseLength("0.5", 60.0), 500.0);
  EXPECT_DOUBLE_EQ(host::ParseLength("250ms", 120.0), 250.0);
  for (const char* bad : {"0", "-1", "ms", "1x", "", "nan", "inf", "1e300"}) {
    EXPECT_LT(host::ParseLength(bad, 120.0), 0.0) << bad;
  }
}

TEST(ScoreFile, NotesFollowEachOtherWithTheirSettings) {
  host::ScoreFile s;
  std::string error;
  ASSERT_TRUE(host::ParseScore("# a score\n"
                               "tempo 120\nlanguage 1\nvoice 2 3\nvelocity 100\n"
                               "note C4 1 twinkle   # a lyric\n"
                               "rest 250ms\n"
                               "voice 0 0\n"
                               "note E4 500ms [ s a ]\n"
                               "rest 4\n"
                               "# the end\n",
                               &s, &error))
      << error;
  ASSERT_EQ(s.notes.size(), 2u);
  const host::ScoreFileNote& a = s.notes[0];
  EXPECT_EQ(a.noteNumber, 60);
  EXPECT_DOUBLE_EQ(a.startMs, 0.0);
  EXPECT_DOUBLE_EQ(a.lengthMs, 500.0);
  EXPECT_EQ(a.lyric, "twinkle");
  EXPECT_TRUE(a.phonemes.empty());
  EXPECT_EQ(a.languageId, 1);
  EXPECT_EQ(a.bank, 2);
  EXPECT_EQ(a.program, 3);
  EXPECT_EQ(a.velocity, 100);
  EXPECT_EQ(a.line, 6);
  const host::ScoreFileNote& b = s.notes[1];
  EXPECT_DOUBLE_EQ(b.startMs, 750.0);
  EXPECT_EQ(b.phonemes, (std::vector<std::string>{"s", "a"}));
  EXPECT_EQ(b.bank, 0);
  // The score ends with its last rest, on its line.
  EXPECT_DOUBLE_EQ(s.endMs, 3250.0);
  EXPECT_EQ(s.endLine, 10);
}

// A "#" starts a comment only at the start of a line or after white space.
TEST(ScoreFile, SharpsFlatsAndComments) {
  struct Case {
    const char* line;
    int number;
    const char* lyric;
    std::vector<std::string> phonemes;
  };
  for (const Case& c : {Case{"note F#4 1 [a]", 66, "", {"a"}}, Case{"note Bb3 1 la", 58, "la", {}},
                        Case{"note c#5 1 la # sung softly", 73, "la", {}},
                        Case{"note Eb4 1 [s a]  # a comment", 63, "", {"s", "a"}},
                        Case{"\tnote G#2 1 do#re\t#\tcomment", 44, "do#re", {}},
                        Case{"note Db4 250ms [m i] #", 61, "", {"m", "i"}}}) {
    host::ScoreFile s;
    std::string error;
    ASSERT_TRUE(host::ParseScore(std::string("# sharps\n") + c.line + "\n", &s, &error)) << c.line << ": " << error;
    ASSERT_EQ(s.notes.size(), 1u) << c.line;
    EXPECT_EQ(s.notes[0].noteNumber, c.number) << c.line;
    EXPECT_EQ(s.notes[0].lyric, c.lyric) << c.line;
    EXPECT_EQ(s.notes[0].phonemes, c.phonemes) << c.line;
  }
  host::ScoreFile s;
  std::string error;
  EXPECT_FALSE(host::ParseScore("note F #4 1 a\n", &s, &error)) << "a blank before # starts a comment";
}

// A vibrato line holds for the notes after it; depth or rate 0 turns it off.
TEST(ScoreFile, VibratoHoldsFromTheNextNoteOn) {
  host::ScoreFile s;
  std::string error;
  ASSERT_TRUE(host::ParseScore("note C4 1 [a]\nvibrato 1 64 70\nnote D4 1 [a]\nnote E4 1 [a]\n"
                               "vibrato 2 0 64\nnote F4 1 [a]\n",
                               &s, &error))
      << error;
  ASSERT_EQ(s.notes.size(), 4u);
  EXPECT_EQ(s.notes[0].vibratoDepth, 0);
  for (int i : {1, 2}) {
    EXPECT_EQ(s.notes[i].vibratoPreset, 1);
    EXPECT_EQ(s.notes[i].vibratoDepth, 64);
    EXPECT_EQ(s.notes[i].vibratoRate, 70);
  }
  EXPECT_EQ(s.notes[3].vibratoDepth, 0);
  // Each note knows the line that set its vibrato (0: none), for messages about it.
  const int vibratoLine[] = {0, 2, 2, 5};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(s.notes[i].vibratoLine, vibratoLine[i]) << i;
  for (const char* bad : {"vibrato 1 64\n", "vibrato 1 64 128\n", "vibrato -1 64 64\n", "vibrato x 1 1\n"}) {
    EXPECT_FALSE(host::ParseScore(bad, &s, &error)) << bad;
    EXPECT_EQ(error.rfind("1: vibrato", 0), 0u) << error;
  }
}

// The second-voice mix and the growl amount hold for the notes after their line, each on
// its own.
TEST(ScoreFile, MixAndGrowlHoldFromTheNextNoteOn) {
  host::ScoreFile s;
  std::string error;
  ASSERT_TRUE(host::ParseScore("note C4 1 [a]\nmix 64\nnote D4 1 [a]\ngrowl 127\nnote E4 1 [a]\n"
                               "mix 0\nnote F4 1 [a]\n",
                               &s, &error))
      << error;
  ASSERT_EQ(s.notes.size(), 4u);
  // Each note also knows the line that set its value (0: none), for messages about it.
  const int mix[] = {0, 64, 64, 0}, growl[] = {0, 0, 127, 127};
  const int mixLine[] = {0, 2, 2, 6}, growlLine[] = {0, 0, 4, 4};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s.notes[i].secondVoiceMix, mix[i]) << i;
    EXPECT_EQ(s.notes[i].growl, growl[i]) << i;
    EXPECT_EQ(s.notes[i].secondVoiceMixLine, mixLine[i]) << i;
    EXPECT_EQ(s.notes[i].growlLine, growlLine[i]) << i;
  }
  for (const char* word : {"mix", "growl"}) {
    for (const char* value : {"", " 128", " -1", " 1 2", " x"}) {
      const std::string line = std::string(word) + value + "\n";
      EXPECT_FALSE(host::ParseScore(line, &s, &error)) << line;
      EXPECT_EQ(error.rfind(std::string("1: ") + word + " takes 0..127", 0), 0u) << error;
    }
  }
}

TEST(ScoreFile, ErrorsNameTheLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  using namespace std::string_literals;
  // An unclosed "[" is a fault of its line, not a lyric: its phonemes would be lost.
  for (const Case& c : {Case{"note C4 1\n", "1: note takes"}, Case{"\n\nnote H4 1 a\n", "3: unknown pitch 'H4'"},
                        Case{"note C4 0 a\n", "1: bad length '0'"}, Case{"tempo 0\n", "1: tempo"},
                        Case{"voice 128 0\n", "1: voice"}, Case{"language x\n", "1: language"},
                        Case{"velocity 200\n", "1: velocity"}, Case{"rest\n", "1: rest"},
                        Case{"note C4 1 []\n", "1: empty phoneme list"}, Case{"sing C4\n", "1: unknown word"},
                        Case{"note C4 1 a\nnote C4 1 [s\n", "2: unclosed '['"},
                        Case{"note C4 1 [s a\n", "1: unclosed '['"}, Case{"note C4 1 [s] a]\n", "1: unclosed '['"},
                        Case{"note C4 1 [s a # ]\n", "1: unclosed '['"}, Case{"note C4 1 [\n", "1: unclosed '['"},
                        // Above B8 a note's voice would be silent: refused, naming the cause.
                        Case{"note B8 1 a\nnote C9 1 [k a]\n",
                             "2: pitch 'C9' (MIDI 120, 8372 Hz) is above B8 (MIDI 119), the highest note the voices "
                             "sing: the engine moves a voice's recorded harmonics to the note's pitch, and they reach "
                             "no higher than 8 kHz"},
                        Case{"note 127 1 a\n", "1: pitch '127' (MIDI 127, 12544 Hz) is above B8"},
                        Case{"note G9 1 a\n", "1: pitch 'G9' (MIDI 127,"},
                        // A length is above 0 and under one hour; the message says so.
                        Case{"note C4 x a\n",
                             "1: bad length 'x' (a length is beats, or milliseconds with \"ms\"; above 0 and under "
                             "one hour)"},
                        Case{"tempo 1\nnote C4 61 a\n",
                             "2: bad length '61' (it lasts 61.0 minutes; a length is under one hour)"},
                        Case{"note C4 3600000ms a\n", "1: bad length '3600000ms' (it lasts 60.0 minutes;"},
                        Case{"tempo 1\nrest 61\n",
                             "2: rest takes a length (beats, or milliseconds with \"ms\"; above 0 and under one "
                             "hour), not '61' (61.0 minutes)"},
                        Case{"rest 1e300\n", "1: rest takes a length (beats, or milliseconds with \"ms\"; above 0 "
                                             "and under one hour), not '1e300' (1.39e+296 hours)"},
                        Case{"rest -1\n", "1: rest takes a length (beats, or milliseconds with \"ms\"; above 0 and "
                                          "under one hour), not '-1'"},
                        // Text a message quotes shows what would look like nothing or a blank:
                        // a no-break space, a byte-order mark inside the text, a zero-width
                        // space, a control character, a byte that is not UTF-8. Other
                        // characters are kept.
                        Case{"note\xC2\xA0" "C4 1 a\n", "1: unknown word 'note\\u00A0C4'"},
                        Case{"note C4 1 a\n\xEF\xBB\xBFnote C4 1 a\n", "2: unknown word '\\uFEFFnote'"},
                        Case{"note C\xE2\x80\x8B" "4 1 a\n", "1: unknown pitch 'C\\u200B4'"},
                        Case{"note C4 1\xE3\x80\x80" "a la\n", "1: bad length '1\\u3000a'"},
                        Case{"note\x01 C4 1 a\n", "1: unknown word 'note\\x01'"},
                        Case{"s\xFFing C4\n", "1: unknown word 's\\xFFing'"},
                        Case{"\xE6\xAD\x8C C4\n", "1: unknown word '\xE6\xAD\x8C'"},  // 歌
                        // UTF-16 text is named as such: by its byte-order mark, or by the NUL
                        // bytes of its ASCII characters.
                        Case{"\xFF\xFEn\0o\0t\0e\0"s,
                             "1: the score is UTF-16 text (it begins with the byte-order mark FF FE); a score must "
                             "be UTF-8: save it as UTF-8"},
                        Case{"\xFE\xFF\0n\0o"s, "1: the score is UTF-16 text (it begins with the byte-order mark FE FF)"},
                        Case{"# UTF-16 without a mark\n\0\nn\0o\0t\0e\0"s,
                             "2: a NUL byte (the score looks like UTF-16 text); a score must be UTF-8"}}) {
    host::ScoreFile s;
    std::string error;
    EXPECT_FALSE(host::ParseScore(c.text, &s, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
  }
  {
    // A file's fault reads "<path>:<line>: <fault>", as compilers write it.
    testsupport::TempDir dir;
    const std::string path = dir / "bad.score";
    testsupport::WriteFile(path, "tempo 120\nnote C4 1 [k a\n");
    host::ScoreFile s;
    std::string error;
    EXPECT_FALSE(host::ReadScoreFile(path, &s, &error));
    EXPECT_EQ(error.rfind(path + ":2: unclosed '['", 0), 0u) << error;
  }
}

// A score that cannot be read says why: the system's reason, that it is a folder (which
// used to read as an empty score, "no note to sing"), or that it holds more than a score
// file may: a device that never ends (which used to be read until memory ran out) or a
// file larger than kMaxScoreBytes, refused by its size. A file of exactly that size is read.
TEST(ScoreFile, AnUnreadableScoreSaysWhy) {
  testsupport::TempDir dir;
  const std::string folder = dir / "a folder";
  std::filesystem::create_directories(folder);
  const std::string large = dir / "large.score", largest = dir / "largest.score";
  testsupport::WriteFile(large, "");
  std::filesystem::resize_file(large, host::kMaxScoreBytes + 1);
  ASSERT_EQ(host::kMaxScoreBytes, std::size_t{16} << 20) << "the limit --help and the README state";
  testsupport::WriteFile(largest, "note C4 1 a" + std::string(host::kMaxScoreBytes - 12, ' ') + "\n");
  const std::string tooLarge = " holds more than 16 MiB, more than a score file may hold: it is not read as a score";
  struct Case {
    std::string path;
    std::string error;
  };
  for (const Case& c : {Case{"/nonexistent/score", "cannot read /nonexistent/score: No such file or directory"},
                        Case{folder, folder + " is a directory, not a score file"},
                        Case{dir / "a folder/", dir / "a folder/ is a directory, not a score file"},
                        Case{"/dev/zero", "/dev/zero" + tooLarge}, Case{large, large + tooLarge},
                        Case{largest, ""}}) {
    host::ScoreFile s;
    std::string error;
    EXPECT_EQ(host::ReadScoreFile(c.path, &s, &error), c.error.empty()) << c.path;
    EXPECT_EQ(error, c.error);
  }
}

// Lines end at LF, CR LF or a lone CR, and a UTF-8 byte-order mark before the first line is
// skipped: each form reads as the same score, with the same line numbers.
TEST(ScoreFile, LineEndsAndAByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string text;
  };
  const auto lines = [](const char* end) {
    return std::string("language 1") + end + end + "note C4 1 la" + end + "note B8 0.5 [k a]";
  };
  for (const Case& c : {Case{"LF", lines("\n") + "\n"}, Case{"CR LF", lines("\r\n") + "\r\n"},
                        Case{"CR", lines("\r") + "\r"}, Case{"CR, no end on the last line", lines("\r")},
                        Case{"byte-order mark, LF", bom + lines("\n")}, Case{"byte-order mark, CR", bom + lines("\r")},
                        Case{"byte-order mark, CR LF", bom + lines("\r\n") + "\r\n"}}) {
    SCOPED_TRACE(c.name);
    host::ScoreFile s;
    std::string error;
    ASSERT_TRUE(host::ParseScore(c.text, &s, &error)) << error;
    ASSERT_EQ(s.notes.size(), 2u);
    EXPECT_EQ(s.notes[0].languageId, 1);
    EXPECT_EQ(s.notes[0].lyric, "la");
    EXPECT_EQ(s.notes[0].line, 3);
    EXPECT_EQ(s.notes[1].noteNumber, 119);
    EXPECT_EQ(s.notes[1].phonemes, (std::vector<std::string>{"k", "a"}));
    EXPECT_EQ(s.notes[1].line, 4);
  }
  // Only at the start: a mark inside the text is part of its line.
  host::ScoreFile s;
  std::string error;
  EXPECT_FALSE(host::ParseScore("language 1\n" + bom + "note C4 1 la\n", &s, &error));
  EXPECT_EQ(error.rfind("2: unknown word", 0), 0u) << error;
}

TEST(ScoreFile, HostileInput) {
  // The example score cut at every byte, and random bytes: parsed or refused, never more.
  testsupport::TempDir dir;
  host::ScoreFile s;
  std::string error;
  const std::string example = testsupport::ReadFile(std::string(OSMIRA_SOURCE_DIR) + "/tools/host/example.score");
  ASSERT_TRUE(host::ParseScore(example, &s, &error)) << error;
  EXPECT_GE(s.notes.size(), 5u);
  for (std::size_t cut = 0; cut <= example.size(); ++cut) {
    host::ParseScore(example.substr(0, cut), &s, &error);
    for (const host::ScoreFileNote& n : s.notes) {
      EXPECT_GE(n.noteNumber, 0);
      EXPECT_GT(n.lengthMs, 0.0);
    }
  }
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    std::string text = example;
    for (int k = 0; k < 8; ++k) text[random() % text.size()] = static_cast<char>(random() % 256);
    host::ParseScore(text, &s, &error);
  }
}

}  // namespace
