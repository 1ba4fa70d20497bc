#include "render_commands.h"

#include <sndfile.h>

#include <unistd.h>

#include <cfloat>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "frame_difference.h"
#include "host_session.h"
#include "interrupt_guard.h"
#include "osmira/dbm_module.h"
#include "osmira/dse_module.h"
#include "osmira/g2pa_converter.h"
#include "osmira/osmira.h"
#include "osmira/phoneme.h"
#include "osmira/uvoice.h"
#include "note_sound.h"
#include "output_file.h"
#include "output_level.h"
#include "score_file.h"
#include "score_writer/score_writer.h"
#include "uvoice_table.h"
#include "vibrato_presets.h"
#include "wav_format.h"

namespace host {

namespace {

using scorewriter::ScoreNote;
using scorewriter::ScoreWriter;

constexpr double kPrerollMs = 300.0;   // silence before the first note (room for its onset)
constexpr std::int32_t kTailFrames = 172;  // about 1 s after the score's end (its last note or rest)
constexpr std::int32_t kProgressFrames = 1723;  // renders longer than about 10 s show progress
// The curves of the score protocol's group 0x55 that a score line sets (0..127).
constexpr std::uint8_t kSecondVoiceMixCurve = 0x36;  // how much of the second voice is mixed in
constexpr std::uint8_t kGrowlCurve = 0x37;           // the growl amount

// "osmira-host: <score>:<line>: <message>", the form of every message about a score line.
void LineMessage(const std::string& scorePath, int line, const std::string& message) {
  std::fprintf(stderr, "osmira-host: %s:%d: %s\n", scorePath.c_str(), line, message.c_str());
}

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
  if (!note.source->lyric.empty()) name.append("\"").append(ShownText(note.source->lyric)).append("\" ");
  name += "[";
  for (std::size_t i = 0; i < note.phonemes.size(); ++i) name.append(i ? " " : "").append(ShownText(note.phonemes[i]));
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
  if (!ok) *error = "the lyric \"" + ShownText(note.lyric) + "\" gives no phonemes";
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

// What BuildEvents sends and says.
struct EventOptions {
  bool report = true;  // report the notes that cannot be sent (once, in the main pass)
  bool growl = true;   // send the growl lines (the growl check sings the score without them)
};

// The score's events; notes that cannot be sent are reported and left out. `sent` (may be
// null) receives the notes that were sent.
bool BuildEvents(Osmira4::IOsmira* osmira, const ScoreFile& score, const std::string& scorePath, ScoreWriter& writer,
                 std::vector<SentNote>* sent, const EventOptions& options = {}) {
  std::int32_t bank = -1, program = -1;
  std::int32_t written = 0;
  std::vector<NoteCurve> curves = {{kSecondVoiceMixCurve, &ScoreFileNote::secondVoiceMix}};
  if (options.growl) curves.push_back({kGrowlCurve, &ScoreFileNote::growl});
  for (const ScoreFileNote& n : score.notes) {
    ScoreNote note;
    note.startFrame = ScoreWriter::MsToFrame(kPrerollMs + n.startMs);
    note.lengthFrames = ScoreWriter::MsToFrame(kPrerollMs + n.startMs + n.lengthMs) - note.startFrame;
    note.noteNumber = n.noteNumber;
    note.velocity = n.velocity;
    note.phonemes = n.phonemes;
    std::string error;
    if (note.phonemes.empty() && !ConvertLyric(osmira, n, &note.phonemes, &error)) {
      if (options.report) LineMessage(scorePath, n.line, error + "; the note is left out");
      continue;
    }
    if (n.bank != bank || n.program != program) {
      writer.AddVoice(std::max(0, note.startFrame - 1), n.bank, n.program);
      bank = n.bank;
      program = n.program;
    }
    if (const std::string why = ScoreWriter::WhyNoteDoesNotFit(note); !why.empty()) {
      if (options.report) LineMessage(scorePath, n.line, "the note cannot be sent: " + why + "; left out");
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

// The lines of the score that set a note curve to a value other than 0 and the notes that
// carry each (the notes sung while it holds), in line order.
std::map<int, std::vector<const SentNote*>> CurveLines(const std::vector<SentNote>& sent,
                                                      std::int32_t ScoreFileNote::*value, int ScoreFileNote::*line) {
  std::map<int, std::vector<const SentNote*>> lines;
  for (const SentNote& note : sent) {
    if (note.source->*value != 0 && note.source->*line > 0) lines[note.source->*line].push_back(&note);
  }
  return lines;
}

// "mix 64" for the notes of a line.
std::string CurveLineText(const char* word, const SentNote& note, std::int32_t ScoreFileNote::*value) {
  return std::string("\"") + word + " " + std::to_string(note.source->*value) + "\"";
}

// A mix line whose notes are all sung by UVoices without a second voice library changes
// nothing: warned, naming the line and the UVoices.
void WarnMixWithoutSecondVoice(const std::vector<SentNote>& sent, const std::vector<UVoiceTableEntryV4>& uvoices,
                               const std::string& scorePath) {
  for (const auto& [line, notes] : CurveLines(sent, &ScoreFileNote::secondVoiceMix, &ScoreFileNote::secondVoiceMixLine)) {
    std::set<std::pair<std::int32_t, std::int32_t>> without;
    bool reaches = false;
    for (const SentNote* note : notes) {
      const UVoiceTableEntryV4* row = FindUVoiceRow(uvoices, note->source->bank, note->source->program);
      if (row != nullptr && row->secondaryVoiceLibraryId[0] != 0) {
        reaches = true;
        break;
      }
      without.emplace(note->source->bank, note->source->program);
    }
    if (reaches) continue;
    std::string names;
    for (const auto& [bank, program] : without) {
      names += (names.empty() ? "" : ", ") + std::to_string(bank) + "/" + std::to_string(program);
    }
    LineMessage(scorePath, line,
                "warning: " + CurveLineText("mix", *notes.front(), &ScoreFileNote::secondVoiceMix) +
                    " does nothing: the UVoice of its notes (" + names +
                    ") has no second voice library (\"osmira-host list\" shows the cross-synthesis UVoices)");
  }
}

// A vibrato line whose preset the expression library does not hold sings no vibrato:
// warned, naming the line and the presets there are. Lines that turn the vibrato off
// (depth or rate 0) are not looked at.
void WarnUnknownVibratoPresets(const std::vector<SentNote>& sent, const VibratoPresets& presets,
                               const std::string& scorePath) {
  std::set<int> warned;
  for (const SentNote& note : sent) {
    const ScoreFileNote& n = *note.source;
    if (n.vibratoDepth == 0 || n.vibratoRate == 0 || n.vibratoLine == 0 || presets.ids.count(n.vibratoPreset) != 0 ||
        !warned.insert(n.vibratoLine).second) {
      continue;
    }
    std::string known;
    for (const std::int32_t id : presets.ids) known += (known.empty() ? "" : ", ") + std::to_string(id);
    const std::string why = !presets.libraryInstalled ? "no expression library is installed"
                            : known.empty()            ? "the expression library has no vibrato preset"
                                                       : "the expression library has no vibrato preset " +
                                                             std::to_string(n.vibratoPreset) + " (its presets: " +
                                                             known + ")";
    LineMessage(scorePath, n.vibratoLine,
                "warning: \"vibrato " + std::to_string(n.vibratoPreset) + " " + std::to_string(n.vibratoDepth) + " " +
                    std::to_string(n.vibratoRate) + "\" does nothing: " + why);
  }
}

// Frames are counted up to ScoreWriter::kMaxFrame: a score whose note ends past it is
// refused at that note, as too long, before any frame number is computed; so is a score
// whose last rest ends past it (the render lasts to the score's end).
bool WithinFrameRange(const ScoreFile& score, const std::string& scorePath) {
  const double limitMs = ScoreWriter::kMaxMs - kPrerollMs;
  // `what` is "this note" or "this rest" (the last line of the score).
  auto tooLong = [&](int line, const char* what, double endMs) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "the score is too long: %s ends %.1f hours into it, and a score may last at most %.1f "
                  "hours (the frames the engine is sent are counted up to %d)",
                  what, endMs / 3.6e6, limitMs / 3.6e6, ScoreWriter::kMaxFrame);
    LineMessage(scorePath, line, text);
    return false;
  };
  for (const ScoreFileNote& n : score.notes) {
    const double endMs = n.startMs + n.lengthMs;
    if (endMs > limitMs) return tooLong(n.line, "this note", endMs);
  }
  if (score.endMs > limitMs) return tooLong(score.endLine, "this rest", score.endMs);
  return true;
}

// The steps a render (or an export) takes before the end of input: to the last step that
// carries events, the end of the last note sent, and the end of a rest that ends the score,
// whichever is last, and kTailFrames more for the last sound's release. A score that ends
// with a note ends as its last sent note does.
std::int32_t RenderSteps(ScoreWriter& writer, const ScoreFile& score) {
  std::int32_t end = std::max(writer.StepCount(), writer.EndFrame());
  // The last note's end, computed as the note's own; the score's end lies beyond it only
  // when rests follow.
  const double lastNoteEndMs = score.notes.empty() ? 0.0 : score.notes.back().startMs + score.notes.back().lengthMs;
  if (score.endMs > lastNoteEndMs) end = std::max(end, ScoreWriter::MsToFrame(kPrerollMs + score.endMs));
  return end + kTailFrames;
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
    LineMessage(scorePath, n.line,
                "no UVoice is installed as bank " + std::to_string(n.bank) + ", program " + std::to_string(n.program) +
                    " (\"osmira-host list\" shows the UVoices)");
    return false;
  }
  return true;
}

// Reads the score and the manager's UVoices and writes the score's events; `sent` receives
// the notes that were sent. Refuses a score too long for the frame counter; warns of mix
// and vibrato lines that cannot change what is sung.
bool Prepare(Session& session, const std::string& scorePath, ScoreFile& score, ScoreWriter& writer,
             std::vector<UVoiceTableEntryV4>* uvoices, std::vector<SentNote>* sent) {
  std::string error;
  if (!ReadScoreFile(scorePath, &score, &error)) {
    std::fprintf(stderr, "osmira-host: %s\n", error.c_str());
    return false;
  }
  *uvoices = ReadUVoiceTable(session.Osmira());
  if (!VoicesInstalled(score, *uvoices, scorePath) || !WithinFrameRange(score, scorePath)) return false;
  if (!BuildEvents(session.Osmira(), score, scorePath, writer, sent)) {
    std::fprintf(stderr, "osmira-host: %s has no note to sing\n", scorePath.c_str());
    return false;
  }
  WarnMixWithoutSecondVoice(*sent, *uvoices, scorePath);
  WarnUnknownVibratoPresets(*sent, ReadVibratoPresets(session.Osmira()), scorePath);
  return true;
}

// Names every sent note that `judge` finds without its own voice, in the score's form;
// returns how many.
template <class Judge>
std::size_t NameSilentNotes(const std::vector<SentNote>& sent, const std::string& scorePath, const char* what,
                            Judge judge) {
  std::size_t silent = 0;
  for (const SentNote& note : sent) {
    if (judge(note)) continue;
    LineMessage(scorePath, note.source->line, NoteName(note) + " " + what);
    ++silent;
  }
  return silent;
}

// The growl check: the score sung a second time without its growl lines, step by step
// beside the render, and the frames where the two differ. A growl line whose notes all sing
// the same without it changes nothing (their voice libraries have no growl data for them).
class GrowlCheck {
 public:
  GrowlCheck(std::uint32_t rate, const std::vector<SentNote>& sent)
      : lines_(CurveLines(sent, &ScoreFileNote::growl, &ScoreFileNote::growlLine)), difference_(rate) {}
  bool Needed() const { return !lines_.empty(); }
  // Writes the score's events without growl and starts the second instance.
  bool Start(Osmira4::IOsmira* osmira, const ScoreFile& score, const std::string& scorePath,
             const std::vector<UVoiceTableEntryV4>& uvoices, std::uint32_t rate, std::int32_t steps,
             std::string* error) {
    BuildEvents(osmira, score, scorePath, writer_, nullptr, EventOptions{false, false});
    engine_ = osmira->GetDOZModule();
    slot_ = StartInstance(osmira, uvoices, rate, error);
    buffer_.resize(4096);
    difference_.Reserve(steps + 1);
    return slot_ >= 0;
  }
  // The same step of the second instance; `sung` is what the render's step gave (before any
  // gain). False when the engine fails or the two give different counts.
  bool Step(std::int32_t step, bool ending, std::span<const std::int16_t> sung, std::int32_t capacity) {
    const DOZEventBlock block = ending ? DOZEventBlock{-1, nullptr} : writer_.BlockForStep(step);
    DOZOutputBuffer out{capacity, buffer_.data()};
    if (engine_->DoStepSynthesis(slot_, &block, &out) != 0 || out.count != static_cast<std::int32_t>(sung.size())) {
      return false;
    }
    difference_.Add(sung, std::span<const std::int16_t>(buffer_.data(), sung.size()));
    return true;
  }
  // Warns of each growl line whose notes sang the same without it.
  void Report(const std::string& scorePath) const {
    for (const auto& [line, notes] : lines_) {
      bool changed = false;
      for (const SentNote* note : notes) changed = changed || difference_.AnyIn(note->startFrame, note->lengthFrames);
      if (changed) continue;
      LineMessage(scorePath, line,
                  "warning: " + CurveLineText("growl", *notes.front(), &ScoreFileNote::growl) +
                      " does nothing: the voice libraries of its notes have no growl data for them");
    }
  }
  ~GrowlCheck() {
    if (slot_ >= 0) engine_->Delete(slot_);
  }

 private:
  std::map<int, std::vector<const SentNote*>> lines_;
  ScoreWriter writer_;
  Osmira4::IDSEModule2* engine_ = nullptr;
  std::int32_t slot_ = -1;
  std::vector<std::int16_t> buffer_;
  FrameDifference difference_;
};

}  // namespace

int RenderScore(Session& session, const std::string& scorePath, OutputFile& output, std::uint32_t rate,
                const LevelOptions& level) {
  const std::string& wavPath = output.Path();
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
  const std::int32_t steps = RenderSteps(writer, score);
  GrowlCheck growl(rate, sent);
  if (growl.Needed() && !growl.Start(session.Osmira(), score, scorePath, uvoices, rate, steps, &error)) {
    std::fprintf(stderr, "osmira-host: %s\n", error.c_str());
    engine->Delete(slot);
    return 1;
  }

  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 1;
  // WAV, or RF64 when the render's samples may pass what a WAV file's sizes describe.
  info.format = ChooseWavFormat(RenderSampleBound(steps, rate));
  // The file is written under a temporary name (or in memory) and put in place only when
  // something was sung, so a failed, silent or interrupted render leaves no WAV file (and
  // keeps an older one). SIGINT, SIGTERM and SIGHUP stop the render at its next step and
  // remove the file.
  InterruptGuard interrupt;
  if (!output.Begin(&error)) {
    std::fprintf(stderr, "osmira-host: %s\n", error.c_str());
    engine->Delete(slot);
    return 1;
  }
  SNDFILE* file = sf_open(output.WorkPath().c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    const std::string& name = output.TemporaryPath().empty() ? wavPath : output.TemporaryPath();
    std::fprintf(stderr, "osmira-host: cannot write %s: %s\n", name.c_str(), sf_strerror(nullptr));
    engine->Delete(slot);
    return 1;
  }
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
  std::int64_t engineAtLimit = 0;  // samples of the engine's output at its limit (clipped)
  for (std::int32_t step = 0; status == 0; ++step) {
    if (interrupt.Interrupted()) {
      status = 1;
      break;
    }
    // After the last step the engine is told that the input ended, until the converter has
    // delivered all it holds (a call that delivers nothing).
    const bool ending = step >= steps;
    const DOZEventBlock block = ending ? DOZEventBlock{-1, nullptr} : writer.BlockForStep(step);
    const std::int32_t capacity = rate == 44100 ? 256 : static_cast<std::int32_t>(buffer.size());
    DOZOutputBuffer out{capacity, buffer.data()};
    if (engine->DoStepSynthesis(slot, &block, &out) != 0) {
      std::fprintf(stderr, "osmira-host: the engine failed at step %d\n", step);
      status = 1;
      break;
    }
    const std::span<std::int16_t> samples(buffer.data(), static_cast<std::size_t>(std::max(out.count, 0)));
    if (growl.Needed() && !growl.Step(step, ending, samples, capacity)) {
      std::fprintf(stderr, "osmira-host: the engine failed at step %d of the growl check\n", step);
      status = 1;
      break;
    }
    if (!samples.empty()) {
      sound.Add(samples);
      engineAtLimit += CountAtLimit(samples);
      ApplyGain(samples, gain, &meter);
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
    // Every note that produced no sound of its own is named; a render in which none did is
    // a failure.
    const std::size_t silent = NameSilentNotes(sent, scorePath, "produced no sound", [&sound](const SentNote& n) {
      return sound.Sounded(n.startFrame, n.lengthFrames);
    });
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
    if (growl.Needed()) growl.Report(scorePath);
  }
  if (status == 0 && !interrupt.Interrupted() && level.normalize &&
      !NormalizeWavFile(output.WorkPath(), meter.peak, kNormalizedPeakDbfs, &meter, &error)) {
    std::fprintf(stderr, "osmira-host: %s\n", error.c_str());
    status = 1;
  }
  bool written = false;
  if (status == 0 && !interrupt.Interrupted()) {
    written = output.Commit(interrupt, &error);
    if (!written) {
      if (!interrupt.Interrupted()) std::fprintf(stderr, "osmira-host: %s\n", error.c_str());
      status = 1;
    }
  }
  if (!written) output.Discard();
  if (interrupt.Interrupted() && !written) {
    if (output.TemporaryPath().empty()) {
      std::fprintf(stderr, "osmira-host: interrupted; nothing was written to %s\n", wavPath.c_str());
    } else {
      std::fprintf(stderr, "osmira-host: interrupted; %s was removed and no WAV file written\n",
                   output.TemporaryPath().c_str());
    }
    interrupt.Reraise();
    return 1;
  }
  if (status == 0) {
    // On standard output, unless the WAV file went there: the stream then holds it alone.
    FILE* report = output.IsStandardOutput() ? stderr : stdout;
    std::fprintf(report, "Wrote %s: %lld samples at %u Hz (%.2f s)\n", wavPath.c_str(), static_cast<long long>(total),
                 rate, static_cast<double>(total) / rate);
    std::fprintf(report, "%s\n", DescribePeak(meter, engineAtLimit).c_str());
  }
  return status;
}

int ExportScore(Session& session, const std::string& scorePath) {
  ScoreFile score;
  ScoreWriter writer;
  std::vector<UVoiceTableEntryV4> uvoices;
  std::vector<SentNote> sent;
  if (!Prepare(session, scorePath, score, writer, &uvoices, &sent)) return 2;
  std::string error;
  const std::int32_t slot = StartInstance(session.Osmira(), uvoices, 44100, &error);
  if (slot < 0) {
    std::fprintf(stderr, "osmira-host: %s\n", error.c_str());
    return 1;
  }
  Osmira4::IDSEModule2* engine = session.Osmira()->GetDOZModule();
  const std::int32_t steps = RenderSteps(writer, score);
  std::printf("# frame score-pitch pitch value-6 value-7 dynamics (cents re 440 Hz; \"-\" = no voice)\n");
  // Which frames the engine gave a voice.
  std::vector<bool> voiced;
  voiced.reserve(static_cast<std::size_t>(steps));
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
    bool voice = false;
    for (int i = 0; i < 4; ++i) {
      if (v.values[i] == -FLT_MAX) {
        std::printf(" -");
      } else {
        std::printf(" %.2f", v.values[i]);
        voice = true;
      }
    }
    std::printf(" %.4f\n", v.values[4]);
    voiced.push_back(voice);
  }
  engine->Delete(slot);
  if (status == 0) {
    // As for a render: every note none of whose frames the engine gave a voice is named, and
    // an export in which it gave no note a voice is a failure.
    const std::size_t silent = NameSilentNotes(sent, scorePath, "has no voice in the export", [&voiced](const SentNote& n) {
      for (std::int32_t f = std::max(n.startFrame, 0); f < n.startFrame + n.lengthFrames; ++f) {
        if (static_cast<std::size_t>(f) < voiced.size() && voiced[static_cast<std::size_t>(f)]) return true;
      }
      return false;
    });
    if (silent == sent.size()) {
      std::fprintf(stderr,
                   "osmira-host: nothing was exported: no note of %s has a voice (the voice has no units for "
                   "their phonemes, or none it could sing)\n",
                   scorePath.c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace host
