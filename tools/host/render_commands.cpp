#include "render_commands.h"

#include <sndfile.h>

#include <unistd.h>

#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

#include "host_session.h"
#include "osmira/dbm_module.h"
#include "osmira/dse_module.h"
#include "osmira/g2pa_converter.h"
#include "osmira/osmira.h"
#include "osmira/phoneme.h"
#include "osmira/uvoice.h"
#include "note_sound.h"
#include "output_level.h"
#include "score_file.h"
#include "score_writer/score_writer.h"
#include "uvoice_table.h"

namespace host {

namespace {

using scorewriter::ScoreNote;
using scorewriter::ScoreWriter;

constexpr double kPrerollMs = 300.0;   // silence before the first note (room for its onset)
constexpr std::int32_t kTailFrames = 172;  // about 1 s after the last note
constexpr std::int32_t kProgressFrames = 1723;  // renders longer than about 10 s show progress
// The curves of the score protocol's group 0x55 that a score line sets (0..127).
constexpr std::uint8_t kSecondVoiceMixCurve = 0x36;  // how much of the second voice is mixed in
constexpr std::uint8_t kGrowlCurve = 0x37;           // the growl amount

// A note as it was sent: where it lies and what it is to sing.
struct SentNote {
  const ScoreFileNote* source = nullptr;
  std::int32_t startFrame = 0;
  std::int32_t lengthFrames = 0;
  std::vector<std::string> phonemes;
};

// 'the note "か" [k a]' or 'the note [zz qq]'.
std::string NoteName(const SentNote& note) {
  std::string name = "the note ";
  if (!note.source->lyric.empty()) name += "\"" + note.source->lyric + "\" ";
  name += "[";
  for (std::size_t i = 0; i < note.phonemes.size(); ++i) name += (i ? " " : "") + note.phonemes[i];
  return name + "]";
}

// The lyric's phonemes through the runtime's converter of the note's language.
bool ConvertLyric(Osmira4::IOsmira* osmira, const ScoreFileNote& note, std::vector<std::string>* out,
                  std::string* error) {
  Osmira4::IG2PAConverter* converter = osmira->CreateR2ERConverter(note.languageId);
  if (converter == nullptr) {
    *error = "no lyric converter for language " + std::to_string(note.languageId);
    return false;
  }
  const platform::wstring text = FromUtf8(note.lyric);
  bool ok = false;
  if (Osmira4::IPhonemeList* list = converter->ConvertToPhonemes(text.c_str())) {
    for (std::uint32_t i = 0; i < list->GetCount(); ++i) {
      std::istringstream in(ToUtf8(list->GetPhoneme(i)->GetPhonemes()));
      for (std::string p; in >> p;) out->push_back(p);
    }
    ok = !out->empty();
  }
  if (!ok) *error = "the lyric \"" + note.lyric + "\" gives no phonemes";
  converter->Release();
  return ok;
}

// The curves a score line sets from the next note on: a point at the note's start whenever
// the value differs from the one sent last (the curve's default, 0, before the first).
struct NoteCurve {
  std::uint8_t selector;  // the curve of group 0x55
  std::int32_t ScoreFileNote::*value;
  std::int32_t sent = 0;
};

// The score's events; notes that cannot be sent are reported and left out. `sent` (may be
// null) receives the notes that were sent.
bool BuildEvents(Osmira4::IOsmira* osmira, const ScoreFile& score, ScoreWriter& writer, std::vector<SentNote>* sent) {
  std::int32_t bank = -1, program = -1;
  std::int32_t written = 0;
  NoteCurve curves[] = {{kSecondVoiceMixCurve, &ScoreFileNote::secondVoiceMix},
                        {kGrowlCurve, &ScoreFileNote::growl}};
  for (const ScoreFileNote& n : score.notes) {
    ScoreNote note;
    note.startFrame = ScoreWriter::MsToFrame(kPrerollMs + n.startMs);
    note.lengthFrames = ScoreWriter::MsToFrame(kPrerollMs + n.startMs + n.lengthMs) - note.startFrame;
    note.noteNumber = n.noteNumber;
    note.velocity = n.velocity;
    note.phonemes = n.phonemes;
    std::string error;
    if (note.phonemes.empty() && !ConvertLyric(osmira, n, &note.phonemes, &error)) {
      std::fprintf(stderr, "line %d: %s; the note is left out\n", n.line, error.c_str());
      continue;
    }
    if (n.bank != bank || n.program != program) {
      writer.AddVoice(std::max(0, note.startFrame - 1), n.bank, n.program);
      bank = n.bank;
      program = n.program;
    }
    if (const std::string why = ScoreWriter::WhyNoteDoesNotFit(note); !why.empty()) {
      std::fprintf(stderr, "line %d: the note cannot be sent: %s; left out\n", n.line, why.c_str());
      continue;
    }
    writer.AddNote(note);
    if (sent) sent->push_back(SentNote{&n, note.startFrame, note.lengthFrames, note.phonemes});
    // The note's vibrato from its start (a note start resets depth and rate): the preset of
    // the expression library, whose presets are filed under keys 0 and 0.
    if (n.vibratoDepth > 0 && n.vibratoRate > 0) {
      writer.AddVibratoKind(note.startFrame, 0, 0, n.vibratoPreset);
      writer.AddCurve(scorewriter::ScoreCurve::kVibratoDepth, note.startFrame, n.vibratoDepth);
      writer.AddCurve(scorewriter::ScoreCurve::kVibratoRate, note.startFrame, n.vibratoRate);
    }
    for (NoteCurve& c : curves) {
      if (n.*c.value == c.sent) continue;
      writer.AddSubCurve(c.selector, note.startFrame, n.*c.value);
      c.sent = n.*c.value;
    }
    ++written;
  }
  return written > 0;
}

// A started engine instance at `rate` with the manager's UVoices (`rows`); -1 on failure.
std::int32_t StartInstance(Osmira4::IOsmira* osmira, const std::vector<UVoiceTableEntryV4>& rows,
                           std::uint32_t rate, std::string* error) {
  Osmira4::IDSEModule2* engine = osmira->GetDOZModule();
  if (engine == nullptr || osmira->GetDBMModule() == nullptr) {
    *error = "the runtime has no engine or voice database manager";
    return -1;
  }
  if (rows.empty()) {
    *error = "no UVoice is installed";
    return -1;
  }
  const DSEUVoiceTable table{static_cast<std::int32_t>(rows.size()), rows.data()};
  if (engine->SetUVoiceTableV4(&table) != 0) {
    *error = "the engine refused the UVoice table";
    return -1;
  }
  const std::int32_t slot = engine->Create();
  if (slot < 0) {
    *error = "no engine instance";
    return -1;
  }
  DOZStaticSetting setting{};
  setting.sampleRate = rate;
  if (engine->SetStaticSetting(slot, &setting) != 0 || engine->Start(slot) != 0) {
    *error = "the engine cannot sing: no voice library or expression library it can read (its messages above "
             "say why), so the instance did not start at " + std::to_string(rate) + " Hz";
    engine->Delete(slot);
    return -1;
  }
  return slot;
}

// The score's voices are UVoices of the manager: a voice that is not installed would sing
// nothing, so the score is refused at its first line that names one.
bool VoicesInstalled(const ScoreFile& score, const std::vector<UVoiceTableEntryV4>& uvoices,
                     const std::string& scorePath) {
  for (const ScoreFileNote& n : score.notes) {
    if (FindUVoiceRow(uvoices, n.bank, n.program) != nullptr) continue;
    std::fprintf(stderr,
                 "osmira-host: %s: line %d: no UVoice is installed as bank %d, program %d (\"osmira-host list\" "
                 "shows the UVoices)\n",
                 scorePath.c_str(), n.line, n.bank, n.program);
    return false;
  }
  return true;
}

// Reads the score and the manager's UVoices and writes the score's events. `sent` (may be
// null) receives the notes that were sent.
bool Prepare(Session& session, const std::string& scorePath, ScoreFile& score, ScoreWriter& writer,
             std::vector<UVoiceTableEntryV4>* uvoices, std::vector<SentNote>* sent = nullptr) {
  std::string error;
  if (!ReadScoreFile(scorePath, &score, &error)) {
    std::fprintf(stderr, "osmira-host: %s\n", error.c_str());
    return false;
  }
  *uvoices = ReadUVoiceTable(session.Osmira());
  if (!VoicesInstalled(score, *uvoices, scorePath)) return false;
  if (!BuildEvents(session.Osmira(), score, writer, sent)) {
    std::fprintf(stderr, "osmira-host: %s has no note to sing\n", scorePath.c_str());
    return false;
  }
  return true;
}

}  // namespace

int RenderScore(Session& session, const std::string& scorePath, const std::string& wavPath, std::uint32_t rate,
                const LevelOptions& level) {
  if (rate != 44100 && rate != 48000 && rate != 96000) {
    std::fprintf(stderr, "osmira-host: the rate must be 44100, 48000 or 96000\n");
    return 2;
  }
  ScoreFile score;
  ScoreWriter writer;
  std::vector<UVoiceTableEntryV4> uvoices;
  std::vector<SentNote> sent;
  if (!Prepare(session, scorePath, score, writer, &uvoices, &sent)) return 2;
  std::string error;
  const std::int32_t slot = StartInstance(session.Osmira(), uvoices, rate, &error);
  if (slot < 0) {
    std::fprintf(stderr, "osmira-host: %s\n", error.c_str());
    return 1;
  }
  Osmira4::IDSEModule2* engine = session.Osmira()->GetDOZModule();

  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // The file is written under a temporary name and takes its own name only when something
  // was sung, so a failed or silent render leaves no WAV file (and keeps an older one).
  const std::string partPath = wavPath + ".part";
  SNDFILE* file = sf_open(partPath.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "osmira-host: cannot write %s: %s\n", partPath.c_str(), sf_strerror(nullptr));
    engine->Delete(slot);
    return 1;
  }
  const std::int32_t steps = std::max(writer.StepCount(), writer.EndFrame()) + kTailFrames;
  // Progress lines rewrite themselves with carriage returns: only on a terminal.
  const bool progress = steps > kProgressFrames && isatty(fileno(stderr)) == 1;
  NoteSoundMeter sound(rate);
  sound.Reserve(steps + 1);
  std::vector<std::int16_t> buffer(4096);
  sf_count_t total = 0;
  int status = 0;
  int shown = -1;
  const double gain = DbToFactor(level.gainDb);
  PeakMeter meter;
  for (std::int32_t step = 0; status == 0; ++step) {
    // After the last step the engine is told that the input ended, until the converter has
    // delivered all it holds (a call that delivers nothing).
    const bool ending = step >= steps;
    const DOZEventBlock block = ending ? DOZEventBlock{-1, nullptr} : writer.BlockForStep(step);
    DOZOutputBuffer out{rate == 44100 ? 256 : static_cast<std::int32_t>(buffer.size()), buffer.data()};
    if (engine->DoStepSynthesis(slot, &block, &out) != 0) {
      std::fprintf(stderr, "osmira-host: the engine failed at step %d\n", step);
      status = 1;
      break;
    }
    if (out.count > 0) {
      sound.Add(std::span<const std::int16_t>(buffer.data(), static_cast<std::size_t>(out.count)));
      ApplyGain(std::span<std::int16_t>(buffer.data(), static_cast<std::size_t>(out.count)), gain, &meter);
    }
    if (out.count > 0 && sf_write_short(file, buffer.data(), out.count) != out.count) {
      std::fprintf(stderr, "osmira-host: writing %s failed: %s\n", wavPath.c_str(), sf_strerror(file));
      status = 1;
    }
    total += out.count;
    if (ending && out.count == 0) break;
    const int percent = static_cast<int>(100LL * std::min(step, steps) / steps);
    if (progress && percent != shown) {
      std::fprintf(stderr, "\rrendering %s: %3d %%", wavPath.c_str(), percent);
      shown = percent;
    }
  }
  if (progress) std::fprintf(stderr, "\n");
  if (sf_close(file) != 0 && status == 0) {
    std::fprintf(stderr, "osmira-host: closing %s failed\n", wavPath.c_str());
    status = 1;
  }
  engine->Delete(slot);
  if (status == 0) {
    // Every note that produced no sound is named; a render in which none did is a failure.
    std::size_t silent = 0;
    for (const SentNote& note : sent) {
      if (sound.Sounded(note.startFrame, note.lengthFrames)) continue;
      std::fprintf(stderr, "osmira-host: line %d: %s produced no sound\n", note.source->line, NoteName(note).c_str());
      ++silent;
    }
    if (silent == sent.size()) {
      std::fprintf(stderr,
                   "osmira-host: nothing was sung: no note of %s produced sound (the voice has no units for "
                   "their phonemes, or none it could sing); no WAV file written\n",
                   scorePath.c_str());
      status = 1;
    } else if (silent > 0) {
      std::fprintf(stderr, "osmira-host: %zu of %zu notes produced no sound; %s holds the others\n", silent,
                   sent.size(), wavPath.c_str());
    }
  }
  if (status == 0 && level.normalize &&
      !NormalizeWavFile(partPath, meter.peak, kNormalizedPeakDbfs, &meter, &error)) {
    std::fprintf(stderr, "osmira-host: %s\n", error.c_str());
    status = 1;
  }
  std::error_code fileError;
  if (status == 0) {
    std::filesystem::rename(partPath, wavPath, fileError);
    if (fileError) {
      std::fprintf(stderr, "osmira-host: cannot write %s: %s\n", wavPath.c_str(), fileError.message().c_str());
      status = 1;
    }
  }
  if (status != 0) std::filesystem::remove(partPath, fileError);
  if (status == 0) {
    std::printf("Wrote %s: %lld samples at %u Hz (%.2f s)\n", wavPath.c_str(), static_cast<long long>(total), rate,
                static_cast<double>(total) / rate);
    std::printf("%s\n", DescribePeak(meter).c_str());
  }
  return status;
}

int ExportScore(Session& session, const std::string& scorePath) {
  ScoreFile score;
  ScoreWriter writer;
  std::vector<UVoiceTableEntryV4> uvoices;
  if (!Prepare(session, scorePath, score, writer, &uvoices)) return 2;
  std::string error;
  const std::int32_t slot = StartInstance(session.Osmira(), uvoices, 44100, &error);
  if (slot < 0) {
    std::fprintf(stderr, "osmira-host: %s\n", error.c_str());
    return 1;
  }
  Osmira4::IDSEModule2* engine = session.Osmira()->GetDOZModule();
  const std::int32_t steps = std::max(writer.StepCount(), writer.EndFrame()) + kTailFrames;
  std::printf("# frame score-pitch pitch value-6 value-7 dynamics (cents re 440 Hz; \"-\" = no voice)\n");
  int status = 0;
  for (std::int32_t step = 0; step < steps; ++step) {
    const DOZEventBlock block = writer.BlockForStep(step);
    DOZExportValues v{};
    if (engine->DoExportScore(slot, &block, &v) != 0) {
      std::fprintf(stderr, "osmira-host: the engine failed at step %d\n", step);
      status = 1;
      break;
    }
    std::printf("%d", step);
    for (int i = 0; i < 4; ++i) {
      if (v.values[i] == -FLT_MAX) {
        std::printf(" -");
      } else {
        std::printf(" %.2f", v.values[i]);
      }
    }
    std::printf(" %.4f\n", v.values[4]);
  }
  engine->Delete(slot);
  return status;
}

}  // namespace host
