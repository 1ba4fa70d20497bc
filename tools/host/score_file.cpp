#include "score_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>

#include "platform/unique_fd.h"
#include "platform/utf.h"

namespace host {

namespace {

bool ParseInt(const std::string& s, long lo, long hi, std::int32_t* out) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

// Where the line's comment starts: a "#" at the start of the line or after white space
// (so "C#4" is a pitch); npos when there is none.
std::size_t CommentStart(const std::string& line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) return i;
  }
  return std::string::npos;
}

std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The next line of `text` from `*at` on, without its end (LF, CR LF or a lone CR); false
// at the end of the text.
bool NextLine(const std::string& text, std::size_t* at, std::string* line) {
  if (*at >= text.size()) return false;
  const std::size_t end = text.find_first_of("\r\n", *at);
  if (end == std::string::npos) {
    *line = text.substr(*at);
    *at = text.size();
    return true;
  }
  *line = text.substr(*at, end - *at);
  *at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  return true;
}

// "pitch 'C9' (MIDI 120, 8372 Hz) is above ...": why a note above kHighestNote is refused.
std::string TooHighPitch(const std::string& text, std::int32_t number) {
  char hz[32];
  std::snprintf(hz, sizeof hz, "%.0f Hz", 440.0 * std::pow(2.0, (number - 69) / 12.0));
  return "pitch '" + ShownText(text) + "' (MIDI " + std::to_string(number) + ", " + hz +
         ") is above B8 (MIDI 119), the highest note the voices sing: the engine moves a voice's recorded "
         "harmonics to the note's pitch, and they reach no higher than 8 kHz, so the note would be silent";
}

// The longest a note or a rest may last, in milliseconds (one hour, not included).
constexpr double kMaxLengthMs = 3.6e6;
// What every length message says a length is.
constexpr const char* kLengthForm = "beats, or milliseconds with \"ms\"; above 0 and under one hour";

// The milliseconds a length of `text` at `tempo` lasts ("250ms", or beats), whatever its
// size; -1 when it is not a number above 0.
double AnyLengthMs(const std::string& text, double tempo) {
  std::string number = text;
  const bool ms = number.size() > 2 && number.compare(number.size() - 2, 2, "ms") == 0;
  if (ms) number.resize(number.size() - 2);
  char* end = nullptr;
  const double v = std::strtod(number.c_str(), &end);
  if (number.empty() || *end != '\0' || !std::isfinite(v) || v <= 0.0) return -1.0;
  return ms ? v : v * 60000.0 / tempo;
}

// "61.0 minutes": how long a length of `text` at `tempo` lasts when it is a number past the
// limit; "" when it is no such number (not a number, or not above 0).
std::string TooLong(const std::string& text, double tempo) {
  const double length = AnyLengthMs(text, tempo);
  if (length < kMaxLengthMs) return "";
  char shown[48];
  if (length < 1e9) {
    std::snprintf(shown, sizeof shown, "%.1f minutes", length / 60000.0);
  } else {
    std::snprintf(shown, sizeof shown, "%.3g hours", length / 3.6e6);
  }
  return shown;
}

// A character that shows as nothing or as a blank, though it is none of the blanks that
// part a line's words (ASCII space, tab).
bool Invisible(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F ||
         c == 0x1160 || c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x2000 && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0x3164 ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFFB) ||
         (c >= 0xE0000 && c <= 0xE0FFF);
}

// The character of the well-formed UTF-8 sequence at `text[at]` and its length; a length
// of 0 when the bytes there are not one.
std::size_t DecodeUtf8(const std::string& text, std::size_t at, char32_t* c) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || at + length > text.size() ||
      platform::Utf8ValidPrefix(std::string_view(text).substr(at, length)) != length) {
    return 0;
  }
  *c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) *c = *c << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return length;
}

// The score is UTF-8: UTF-16 text (its byte-order mark, or the NUL bytes of its ASCII
// characters) is named as such, for the first line that shows it; "" for other text.
std::string Utf16Fault(const std::string& text, const std::string& line, int lineNo) {
  if (lineNo == 1 && text.size() >= 2 && (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0)) {
    return std::string("the score is UTF-16 text (it begins with the byte-order mark ") +
           (text[0] == '\xFF' ? "FF FE" : "FE FF") + "); a score must be UTF-8: save it as UTF-8";
  }
  if (line.find('\0') != std::string::npos) {
    return "a NUL byte (the score looks like UTF-16 text); a score must be UTF-8: save it as UTF-8";
  }
  return "";
}

}  // namespace

std::string ShownText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  char escape[16];
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(text, at, &c);
    if (length == 0 || c < 0x80) {
      const auto byte = static_cast<unsigned char>(text[at]);
      if (length == 0 || Invisible(c)) {
        std::snprintf(escape, sizeof escape, "\\x%02X", byte);
        shown += escape;
      } else {
        shown += text[at];
      }
      ++at;
      continue;
    }
    if (Invisible(c)) {
      if (c > 0xFFFF) {
        std::snprintf(escape, sizeof escape, "\\U%08X", static_cast<unsigned>(c));
      } else {
        std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      }
      shown += escape;
    } else {
      shown.append(text, at, length);
    }
    at += length;
  }
  return shown;
}

std::int32_t ParsePitch(const std::string& text) {
  std::int32_t number = -1;
  if (ParseInt(text, 0, 127, &number)) return number;
  if (text.size() < 2) return -1;
  static const int kSteps[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (letter < 'A' || letter > 'G') return -1;
  int semitone = kSteps[letter - 'A'];
  std::size_t i = 1;
  if (text[i] == '#') {
    ++semitone;
    ++i;
  } else if (text[i] == 'b') {
    --semitone;
    ++i;
  }
  std::int32_t octave = 0;
  if (!ParseInt(text.substr(i), -1, 9, &octave)) return -1;
  const int n = (octave + 1) * 12 + semitone;
  return n >= 0 && n <= 127 ? n : -1;
}

double ParseLength(const std::string& text, double tempo) {
  const double out = AnyLengthMs(text, tempo);
  return out > 0.0 && out < kMaxLengthMs ? out : -1.0;
}

bool ParseScore(const std::string& text, ScoreFile* score, std::string* error) {
  *score = ScoreFile{};
  // A byte-order mark (an editor's mark of UTF-8 text) is not part of the first line.
  std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::string raw;
  int lineNo = 0;
  double tempo = 120.0, t = 0.0;
  std::int32_t language = 0, bank = 0, program = 0, velocity = 64;
  std::int32_t vibratoPreset = 0, vibratoDepth = 0, vibratoRate = 0;
  std::int32_t secondVoiceMix = 0, growl = 0;
  int secondVoiceMixLine = 0, growlLine = 0, vibratoLine = 0;
  auto fail = [&](const std::string& what) {
    *error = std::to_string(lineNo) + ": " + what;
    return false;
  };
  while (NextLine(text, &at, &raw)) {
    ++lineNo;
    if (const std::string utf16 = Utf16Fault(text, raw, lineNo); !utf16.empty()) return fail(utf16);
    const std::size_t hash = CommentStart(raw);
    const std::string line = Trim(hash == std::string::npos ? raw : raw.substr(0, hash));
    if (line.empty()) continue;
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::vector<std::string> args;
    for (std::string a; in >> a;) args.push_back(a);
    if (word == "tempo") {
      char* end = nullptr;
      if (args.size() != 1) return fail("tempo takes one value");
      tempo = std::strtod(args[0].c_str(), &end);
      if (*end != '\0' || !(tempo >= 1.0 && tempo <= 1000.0)) return fail("tempo must be 1..1000 beats per minute");
    } else if (word == "language") {
      if (args.size() != 1 || !ParseInt(args[0], 0, 127, &language)) return fail("language takes an id 0..127");
    } else if (word == "voice") {
      if (args.size() != 2 || !ParseInt(args[0], 0, 127, &bank) || !ParseInt(args[1], 0, 127, &program)) {
        return fail("voice takes a bank and a program, each 0..127");
      }
    } else if (word == "velocity") {
      if (args.size() != 1 || !ParseInt(args[0], 0, 127, &velocity)) return fail("velocity takes 0..127");
    } else if (word == "vibrato") {
      if (args.size() != 3 || !ParseInt(args[0], 0, 127, &vibratoPreset) ||
          !ParseInt(args[1], 0, 127, &vibratoDepth) || !ParseInt(args[2], 0, 127, &vibratoRate)) {
        return fail("vibrato takes a preset id, a depth and a rate, each 0..127");
      }
      vibratoLine = lineNo;
    } else if (word == "mix") {
      if (args.size() != 1 || !ParseInt(args[0], 0, 127, &secondVoiceMix)) return fail("mix takes 0..127");
      secondVoiceMixLine = lineNo;
    } else if (word == "growl") {
      if (args.size() != 1 || !ParseInt(args[0], 0, 127, &growl)) return fail("growl takes 0..127");
      growlLine = lineNo;
    } else if (word == "rest") {
      const double ms = args.size() == 1 ? ParseLength(args[0], tempo) : -1.0;
      if (ms < 0) {
        std::string what = std::string("rest takes a length (") + kLengthForm + ")";
        if (args.size() == 1) {
          const std::string tooLong = TooLong(args[0], tempo);
          what += ", not '" + ShownText(args[0]) + "'" + (tooLong.empty() ? "" : " (" + tooLong + ")");
        }
        return fail(what);
      }
      t += ms;
      score->endLine = lineNo;
    } else if (word == "note") {
      if (args.size() < 3) return fail("note takes a pitch, a length and a lyric or [phonemes]");
      ScoreFileNote n;
      n.line = lineNo;
      n.noteNumber = ParsePitch(args[0]);
      if (n.noteNumber < 0) return fail("unknown pitch '" + ShownText(args[0]) + "'");
      if (n.noteNumber > kHighestNote) return fail(TooHighPitch(args[0], n.noteNumber));
      n.lengthMs = ParseLength(args[1], tempo);
      if (n.lengthMs < 0) {
        const std::string tooLong = TooLong(args[1], tempo);
        return fail("bad length '" + ShownText(args[1]) + "' (" +
                    (tooLong.empty() ? std::string("a length is ") + kLengthForm
                                     : "it lasts " + tooLong + "; a length is under one hour") +
                    ")");
      }
      // The rest of the line after pitch and length.
      std::istringstream again(line);
      std::string skip;
      again >> skip >> skip >> skip;
      std::string rest;
      std::getline(again, rest);
      rest = Trim(rest);
      if (!rest.empty() && rest.front() == '[') {
        // Phonemes given directly: the whole rest of the line, closed by "]".
        if (rest.size() < 2 || rest.back() != ']' || rest.find(']') != rest.size() - 1) {
          return fail("unclosed '[': phonemes are written as [s a], closed on the note's line");
        }
        std::istringstream ph(rest.substr(1, rest.size() - 2));
        for (std::string p; ph >> p;) n.phonemes.push_back(p);
        if (n.phonemes.empty()) return fail("empty phoneme list");
      } else {
        n.lyric = rest;
      }
      n.startMs = t;
      n.velocity = velocity;
      n.languageId = language;
      n.bank = bank;
      n.program = program;
      n.vibratoPreset = vibratoPreset;
      n.vibratoDepth = vibratoDepth;
      n.vibratoRate = vibratoRate;
      n.vibratoLine = vibratoLine;
      n.secondVoiceMix = secondVoiceMix;
      n.secondVoiceMixLine = secondVoiceMixLine;
      n.growl = growl;
      n.growlLine = growlLine;
      t += n.lengthMs;
      score->endLine = lineNo;
      score->notes.push_back(n);
    } else {
      return fail("unknown word '" + ShownText(word) + "'");
    }
  }
  score->endMs = t;
  return true;
}

bool ReadScoreFile(const std::string& path, ScoreFile* score, std::string* error) {
  auto cannotRead = [&](int code) {
    *error = "cannot read " + path + ": " + std::strerror(code);
    return false;
  };
  // Read as it is given, a pipe included (a score made on the fly).
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return cannotRead(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return cannotRead(errno);
  if (S_ISDIR(info.st_mode)) {
    *error = path + " is a directory, not a score file";
    return false;
  }
  // A file larger than any score, or a device or pipe that reads on past that size, is
  // refused once that much is read (a file, by its size, before anything is read).
  auto tooLarge = [&] {
    *error = path + " holds more than " + std::to_string(kMaxScoreBytes >> 20) +
             " MiB, more than a score file may hold: it is not read as a score";
    return false;
  };
  if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > kMaxScoreBytes) return tooLarge();
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return cannotRead(errno);
    }
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMaxScoreBytes) return tooLarge();
  }
  if (!ParseScore(text, score, error)) {
    *error = path + ":" + *error;
    return false;
  }
  return true;
}

}  // namespace host
