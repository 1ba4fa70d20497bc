// osmira-host: a small reference host for the runtime.
//
//   osmira-host [--runtime <path to Osmira4.so>] list
//       starts the runtime and lists its languages, modules, voice libraries and UVoices
//   osmira-host [--runtime <path to Osmira4.so>] convert <languageId> <lyric text>
//       converts a lyric to syllables and phonemes
//   osmira-host [--runtime <path to Osmira4.so>] render <score file> <out.wav> [44100|48000|96000]
//               [--gain <dB> | --normalize]
//       sings a score file (see score_file.h) into a 16-bit mono WAV file (default 44,100 Hz),
//       raised or lowered by a gain, or with its peak moved to -1 dBFS, and prints its peak;
//       names each note that produced no sound, and writes no file when none did
//   osmira-host [--runtime <path to Osmira4.so>] export <score file>
//       prints the engine's five export values of every frame of the score; names each note
//       the engine gave no voice, and fails when it gave none a voice
//   osmira-host --help
//       prints the usage, the score file format, the environment, the language ids and the
//       exit status on standard output
//
// The registry is the one the platform layer selects (OSMIRA_REGISTRY_DIR for a build that
// runs from its own folder). When the runtime does not start, the host prints its message
// and what it looked at (startup_report.h). A render's output is checked before the runtime
// starts (output_file.h); SIGPIPE is ignored while it renders, so that a closed pipe is
// reported as a write error. Exit status: 0 success, 1 failure (the runtime, the output, the
// engine, nothing sung), 2 usage or a score that cannot be sung; a command line fault is
// named on one line before the usage.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_session.h"
#include "output_file.h"
#include "osmira/dbm.h"
#include "osmira/dbm_iterators.h"
#include "osmira/xsynth_group.h"
#include "render_commands.h"
#include "startup_report.h"
#include "platform/utf.h"
#include "platform/wide.h"

namespace {

constexpr std::int32_t kLanguageIdLimit = 128;

constexpr const char* kUsage =
    "usage: osmira-host [--runtime <Osmira4.so>] list\n"
    "       osmira-host [--runtime <Osmira4.so>] convert <language id> <lyric text>\n"
    "       osmira-host [--runtime <Osmira4.so>] render <score file> <out.wav> [44100|48000|96000]\n"
    "                   [--gain <dB> | --normalize]\n"
    "       osmira-host [--runtime <Osmira4.so>] export <score file>\n"
    "       osmira-host --help\n";

// What --help adds to the usage: everything a first run needs without the sources.
constexpr const char* kHelp =
    "\n"
    "  list     lists the runtime's modules, languages, voice libraries and UVoices\n"
    "  convert  converts a lyric to syllables and phonemes\n"
    "  render   sings a score into a 16-bit mono WAV file (44,100 Hz unless a rate is given)\n"
    "           and prints its peak; --gain raises or lowers every sample (up to 96 dB either\n"
    "           way), --normalize moves the peak to -1 dBFS. The file is written beside the\n"
    "           output as <out.wav>.<6 letters or digits>.part and renamed over it only when\n"
    "           the render succeeds (the target of a symbolic link; never the score or a file\n"
    "           the user may not write); a killed render may leave that file. A device or\n"
    "           FIFO is written directly; written to its own standard output (/dev/stdout),\n"
    "           the host prints its report on standard error, and a reader that quits is a\n"
    "           write error. The render lasts to the score's end (a last rest included) and\n"
    "           about 1 s more; one whose data would pass 4 GiB, the most a WAV file holds\n"
    "           (about 6.2 hours at 96,000 Hz), is written as RF64\n"
    "  export   prints the engine's five export values of every frame of a score\n"
    "\n"
    "  --runtime <Osmira4.so>  the API library to load; default runtime/Osmira4.so under\n"
    "                          the current folder\n"
    "  OSMIRA_REGISTRY_DIR     the folder holding the registry (machine.reg and user.reg);\n"
    "                          unset: /etc/osmira4/machine.reg and\n"
    "                          ${XDG_CONFIG_HOME:-~/.config}/osmira4/user.reg\n"
    "  XDG_DATA_HOME           the user data folder (user dictionaries); default\n"
    "                          ~/.local/share\n"
    "\n"
    "Language ids: 0 Japanese, 1 English, 2 Spanish, 3 Catalan, 4 Korean, 5 Mandarin\n"
    "(\"list\" shows which have a lyric module).\n"
    "\n"
    "Score file: one statement a line; \"#\" at a line's start or after a blank starts a comment.\n"
    "  language 0           the language id of the following lyrics\n"
    "  tempo 120            beats per minute; a plain length is in beats\n"
    "  voice 0 1            the UVoice (bank select, program change) \"list\" shows\n"
    "  velocity 64          0..127, for the following notes\n"
    "  note C4 1 \xE3\x81\x8B         pitch (C4 = MIDI 60, C#4, Db4, or 0..119; C-1 to B8), length, lyric\n"
    "  note D4 500ms [s a]  a length in milliseconds; phonemes given in brackets\n"
    "  rest 0.5             silence (beats, or 250ms); a rest at the end is rendered\n"
    "  vibrato 1 64 64      vibrato preset, depth and rate (0..127; depth or rate 0: none)\n"
    "  mix 64               how much of a cross-synthesis UVoice's second voice is sung (0..127)\n"
    "  growl 40             the growl amount (0..127, 0 none)\n"
    "Notes follow each other; mix and growl apply from the next note on. A length is above 0\n"
    "and under one hour; a note is sung from 5.8 ms to 16.38 s (1 to 2,822 engine frames,\n"
    "what the engine's event stream carries): a shorter or longer one is left out, saying so.\n"
    "A score may last about 1,731 hours. The file is UTF-8 (a byte-order mark is allowed; UTF-16\n"
    "is refused) of at most 16 MiB; lines end with LF, CR LF or CR.\n"
    "\n"
    "Exit status: 0 success; 1 the runtime did not start, the output cannot be written, the\n"
    "engine or a conversion failed, or no note was sung; 2 a command line fault, or a score\n"
    "that cannot be read or sung (a bad line, a voice not installed, no note). A render\n"
    "stopped by SIGINT, SIGTERM or SIGHUP removes its temporary file and ends by that signal.\n";

// The usage after a fault of the command line, on standard error (exit 2).
int Usage() {
  std::fprintf(stderr, "%sosmira-host --help tells more (the score file, the languages, the exit status).\n", kUsage);
  return 2;
}

// "osmira-host: <what was wrong>", then the usage.
int UsageError(const std::string& what) {
  std::fprintf(stderr, "osmira-host: %s\n", what.c_str());
  return Usage();
}

// --help: the usage and the help on standard output.
int Help() {
  std::printf("%s%s", kUsage, kHelp);
  return 0;
}

void ListLanguages(Osmira4::IOsmira* osmira) {
  std::printf("Languages:\n");
  int found = 0;
  for (std::int32_t id = 0; id < kLanguageIdLimit; ++id) {
    Osmira4::IG2PAModule* lyric = osmira->GetR2ERModule(id);
    Osmira4::IUDMModule* dictionary = osmira->GetUDMModule(id);
    if (!lyric && !dictionary) continue;
    ++found;
    std::printf("  language id %d\n", id);
    if (lyric) {
      std::printf("    lyric module:    %s (default lyric \"%s\", phonemes \"%s\")\n",
                  host::ToUtf8(lyric->GetModulePath()).c_str(),
                  host::ToUtf8(lyric->GetDefaultLyric()).c_str(),
                  host::ToUtf8(lyric->GetDefaultPhoneme()).c_str());
    }
    if (dictionary) {
      std::printf("    user dictionary: %s (%s, current \"%s\")\n",
                  host::ToUtf8(dictionary->GetModulePath()).c_str(),
                  host::ToUtf8(dictionary->GetSupportedLangEnName()).c_str(),
                  host::ToUtf8(dictionary->GetCurrentUDicName()).c_str());
    }
  }
  if (found == 0) std::printf("  (none)\n");
}

void ListVoices(Osmira4::IDBMModule2* dbmModule) {
  const Osmira4::VoiceLibTable* table = dbmModule->GetVoiceLibTable();
  const std::uint32_t count = table ? table->count : 0;
  std::printf("Voice libraries: %u\n", count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const Osmira4::VoiceLibTableRow& row = table->rows[i];
    std::printf("  [%u] %-16s %s  (%s)\n", row.languageId, host::ToUtf8(row.id).c_str(),
                host::ToUtf8(row.name).c_str(), host::ToUtf8(row.path).c_str());
  }
  Osmira4::IDBM* dbm = dbmModule->CreateDBM();
  if (!dbm) return;
  Osmira4::IUVoiceIter* uvoices = dbm->CreateUVoiceIterator();
  if (uvoices) {
    std::printf("UVoices: %d\n", uvoices->GetCount());
    while (Osmira4::IUVoice* item = uvoices->Next()) {
      // Every UVoice object of the manager is an IUVoice2.
      auto* uvoice = static_cast<Osmira4::IUVoice2*>(item);
      const std::string secondary = host::ToUtf8(uvoice->GetSecondaryVoiceLibID());
      std::printf("  %3d/%-3d %s  (voice library %s%s)%s\n", uvoice->GetBankSelect(),
                  uvoice->GetProgramChange(), host::ToUtf8(uvoice->GetName()).c_str(),
                  host::ToUtf8(uvoice->GetVoiceLibID()).c_str(),
                  secondary.empty() ? "" : (", second voice library " + secondary).c_str(),
                  uvoice->IsDefault() ? "  default" : "");
    }
    uvoices->Release();
  }
  dbm->Release();
  // The cross-synthesis groups: the voice libraries that may sing together in one UVoice.
  Osmira4::IDBM2* dbm2 = dbmModule->CreateDBM2();
  if (!dbm2) return;
  if (Osmira4::IXSynthGroupIter* groups = dbm2->CreateXSynthGroupIterator()) {
    std::printf("Cross-synthesis groups: %d\n", groups->GetCount());
    while (Osmira4::IXSynthGroup* group = groups->Next()) {
      std::string members;
      if (Osmira4::IStringList* list = group->GetMemberList()) {
        for (std::uint32_t i = 0; i < list->GetCount(); ++i) {
          members += (i ? ", " : "") + host::ToUtf8(list->GetString(i));
        }
      }
      std::printf("  %s  (voice libraries %s)\n", host::ToUtf8(group->GetName()).c_str(), members.c_str());
    }
    groups->Release();
  }
  dbm2->Release();
}

int List(host::Session& session, const std::string& runtime) {
  Osmira4::IOsmira* osmira = session.Osmira();
  std::printf("Runtime: %s\n", runtime.c_str());
  if (Osmira4::IDSEModule2* engine = osmira->GetDOZModule()) {
    std::printf("Engine: %s\n", host::ToUtf8(engine->GetModulePath()).c_str());
  }
  Osmira4::IDBMModule2* dbm = osmira->GetDBMModule2();
  if (dbm) std::printf("Voice database manager: %s\n", host::ToUtf8(dbm->GetModulePath()).c_str());
  ListLanguages(osmira);
  if (dbm) ListVoices(dbm);
  return 0;
}

// Converts a lyric; 2 for a language id outside 0..127 or a lyric that is not UTF-8 text,
// 1 when the runtime has no converter for the language or the conversion fails.
int Convert(host::Session& session, const std::string& languageText, const std::string& lyric) {
  Osmira4::IOsmira* osmira = session.Osmira();
  char* end = nullptr;
  errno = 0;
  const long long languageId = std::strtoll(languageText.c_str(), &end, 10);
  if (languageText.empty() || *end != 0 || errno == ERANGE || languageId < 0 || languageId >= kLanguageIdLimit) {
    std::fprintf(stderr,
                 "osmira-host: convert takes a language id 0..127 (0 Japanese, 1 English, ...), not '%s'\n",
                 languageText.c_str());
    return 2;
  }
  if (const std::size_t valid = platform::Utf8ValidPrefix(lyric); valid != lyric.size()) {
    std::fprintf(stderr, "osmira-host: the lyric text is not valid UTF-8 (a malformed sequence at byte %zu, 0x%02X)\n",
                 valid + 1, static_cast<unsigned>(static_cast<unsigned char>(lyric[valid])));
    return 2;
  }
  Osmira4::IG2PAConverter* converter = osmira->CreateR2ERConverter(static_cast<std::int32_t>(languageId));
  if (!converter) {
    std::fprintf(stderr, "osmira-host: no converter for language %lld: %s\n", languageId,
                 host::DescribeResult(osmira, osmira->GetLastErrorCode()).c_str());
    return 1;
  }
  const platform::wstring text = host::FromUtf8(lyric);
  int status = 0;
  if (Osmira4::IStringList* syllables = converter->ConvertToSyllables(text.c_str())) {
    std::printf("Syllables:");
    for (std::uint32_t i = 0; i < syllables->GetCount(); ++i) {
      std::printf(" %s", host::ToUtf8(syllables->GetString(i)).c_str());
    }
    std::printf("\n");
  }
  if (Osmira4::IPhonemeList* phonemes = converter->ConvertToPhonemes(text.c_str())) {
    std::printf("Phonemes:\n");
    for (std::uint32_t i = 0; i < phonemes->GetCount(); ++i) {
      Osmira4::IPhoneme* phoneme = phonemes->GetPhoneme(i);
      std::printf("  %-12s %s\n", host::ToUtf8(phoneme->GetLyric()).c_str(),
                  host::ToUtf8(phoneme->GetPhonemes()).c_str());
    }
  } else {
    std::fprintf(stderr, "osmira-host: conversion failed: %s\n",
                 host::DescribeResult(osmira, converter->GetLastErrorCode()).c_str());
    status = 1;
  }
  converter->Release();
  return status;
}

// Takes the render's level options (anywhere after the command) out of args; false with
// *problem when one is malformed, out of range (gain beyond +-96 dB), --gain is given twice
// or both are given.
bool TakeLevelOptions(std::vector<std::string>* args, host::LevelOptions* level, std::string* problem) {
  bool gainGiven = false;
  for (std::size_t i = 1; i < args->size();) {
    const std::string& a = (*args)[i];
    if (a == "--normalize") {
      level->normalize = true;
      args->erase(args->begin() + static_cast<std::ptrdiff_t>(i));
    } else if (a == "--gain") {
      if (gainGiven) {
        *problem = "--gain is given twice; give one gain";
        return false;
      }
      if (i + 1 >= args->size()) {
        *problem = "--gain takes a value in dB";
        return false;
      }
      const std::string& value = (*args)[i + 1];
      char* end = nullptr;
      level->gainDb = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !(std::fabs(level->gainDb) <= host::kMaxGainDb)) {
        *problem = "--gain takes a number of dB from -96 to 96, not '" + value + "'";
        return false;
      }
      gainGiven = true;
      args->erase(args->begin() + static_cast<std::ptrdiff_t>(i), args->begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else {
      ++i;
    }
  }
  if (gainGiven && level->normalize) {
    *problem = "--gain and --normalize cannot be given together";
    return false;
  }
  return true;
}

// What is wrong with the arguments of a command (args[0]); "" when nothing is.
std::string CheckArguments(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  if (command != "list" && command != "convert" && command != "render" && command != "export") {
    return "unknown command '" + command + "'";
  }
  if (command != "convert") {
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (a == "--gain" || a == "--normalize") return a + " is an option of render only";
      if (a.size() > 2 && a.compare(0, 2, "--") == 0) return "unknown option '" + a + "'";
    }
  }
  if (command == "list" && args.size() != 1) return "list takes no arguments";
  if (command == "convert" && args.size() < 3) return "convert takes a language id and a lyric text";
  if (command == "render" && args.size() != 3 && args.size() != 4) {
    return "render takes a score file, an output file and at most a rate";
  }
  if (command == "export" && args.size() != 2) return "export takes one score file";
  if (command == "render" && args[2].empty()) return "the output file name is empty";
  if (command == "render" && args.size() == 4) {
    char* end = nullptr;
    const unsigned long r = std::strtoul(args[3].c_str(), &end, 10);
    if (args[3].empty() || *end != '\0' || (r != 44100 && r != 48000 && r != 96000)) {
      return "the rate must be 44100, 48000 or 96000, not '" + args[3] + "'";
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--help") return Help();
  }
  std::string runtime = "runtime/Osmira4.so";
  if (!args.empty() && args[0] == "--runtime") {
    if (args.size() < 2) return UsageError("--runtime takes the path of Osmira4.so");
    runtime = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return UsageError("no command given");
  const std::string command = args[0];
  host::LevelOptions level;
  std::string problem;
  if (command == "render" && !TakeLevelOptions(&args, &level, &problem)) return UsageError(problem);
  problem = CheckArguments(args);
  if (!problem.empty()) return UsageError(problem);
  const std::uint32_t rate =
      command == "render" && args.size() == 4 ? static_cast<std::uint32_t>(std::stoul(args[3])) : 44100;
  std::string error;
  // The output is checked (a device or FIFO opened) before the runtime starts: a render
  // that cannot write its file fails at once.
  host::OutputFile output;
  // A reader of the output that quits early (a pipe to head) makes the write fail with
  // EPIPE, reported as any write error is, instead of ending the host without a word.
  if (command == "render") std::signal(SIGPIPE, SIG_IGN);
  if (command == "render" && !output.Open(args[2], args[1], &error)) {
    std::fprintf(stderr, "osmira-host: %s\n", error.c_str());
    return 1;
  }
  host::Session session;
  if (!session.Load(runtime, &error) || !session.Start(&error)) {
    std::fprintf(stderr, "osmira-host: %s\n", error.c_str());
    for (const std::string& line : host::DescribeStartupFailure(session.StartResult())) {
      std::fprintf(stderr, "osmira-host: %s\n", line.c_str());
    }
    return 1;
  }
  if (command == "list") return List(session, runtime);
  if (command == "render") return host::RenderScore(session, args[1], output, rate, level);
  if (command == "export") return host::ExportScore(session, args[1]);
  // The lyric is every remaining argument, joined by blanks.
  std::string lyric = args[2];
  for (std::size_t i = 3; i < args.size(); ++i) lyric += " " + args[i];
  return Convert(session, args[1], lyric);
}
