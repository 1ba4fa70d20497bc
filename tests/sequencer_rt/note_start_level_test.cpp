// The level where one timeline note joins the next, sung end to end through the engine's
// entry points on the synthetic singer: a held vowel is laid out as several stationary
// notes (its unit part is shorter than the note), so the phrase crosses many joins that
// read a unit part's first or last frames. No join may jump in level: the frames at a
// join stay within twice the level of the frames around it. Sung in real-time mode (the
// events sent in the step they sound, as a real-time host does) and in normal mode (sent
// 86 frames ahead, as the reference host does, and in their own step).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine_api.h"
#include "engine_library.h"
#include "engine_rig.h"
#include "osmira/startup_exchange.h"
#include "score_writer/score_writer.h"
#include "sequencer/engine_score_decoder.h"
#include "sung_phrase.h"
#include "timeline/syn_lyric_entry.h"
#include "timeline/syn_timeline.h"

namespace {

using osmira::startup::kEngineAccessValue;

constexpr std::int32_t kHop = 256;
constexpr std::int32_t kSteps = 640;

// The engine with the synthetic singer as UVoice 0/0, initialised once for the program.
void InitialiseEngine() {
  static const bool ready = enginetest::InitialiseEngineApi(enginetest::SyntheticManager());
  ASSERT_TRUE(ready);
}

// "a sa i ma ka" from A3 to G4: a note's syllable, number and frames [on, until).
struct SungNote {
  std::vector<std::string> syllable;
  int noteNumber;
  std::int32_t on, until;
};
const std::vector<SungNote> kPhrase = {{{"a"}, 57, 20, 110},
                                       {{"s", "a"}, 62, 110, 200},
                                       {{"i"}, 60, 240, 330},
                                       {{"m", "a"}, 64, 370, 460},
                                       {{"k", "a"}, 67, 500, 590}};

struct Sending {
  const char* name;
  std::uint32_t synthesisMode;  // 1 normal, 2 real-time
  std::int32_t lead;            // frames ahead; -1: every event alone in the step it sounds
};

// The phrase's event blocks by step. Real-time mode gets note-ons and note-offs (the
// syllable sung is the lyric entry's; the message carries a symbol so that it completes),
// normal mode whole notes with their phonemes.
seqtest::StepBlocks EventBlocks(const Sending& s) {
  std::vector<scorewriter::ScoreNote> items;
  for (std::size_t i = 0; i < kPhrase.size(); ++i) {
    const SungNote& n = kPhrase[i];
    scorewriter::ScoreNote note;
    note.noteNumber = n.noteNumber;
    note.velocity = 100;
    if (s.synthesisMode == 2) {
      note.startFrame = n.on;
      note.lengthFrames = 10;
      note.phonemes = {"a"};
      items.push_back(note);
      const bool joined = i + 1 < kPhrase.size() && kPhrase[i + 1].on == n.until;
      if (!joined) {
        note.startFrame = n.until;
        note.velocity = 0;
        items.push_back(note);
      }
    } else {
      note.startFrame = n.on;
      note.lengthFrames = n.until - n.on;
      note.phonemes = n.syllable;
      items.push_back(note);
    }
  }
  seqtest::StepBlocks blocks;
  if (s.lead < 0) {
    for (const scorewriter::ScoreNote& note : items) {
      scorewriter::ScoreWriter writer(0);
      EXPECT_TRUE(writer.AddNote(note));
      const std::vector<DOZEvent> events = writer.EventsAllInStep(note.startFrame);
      auto& block = blocks[note.startFrame];
      block.insert(block.end(), events.begin(), events.end());
    }
    return blocks;
  }
  scorewriter::ScoreWriter writer(s.lead);
  for (const scorewriter::ScoreNote& note : items) EXPECT_TRUE(writer.AddNote(note));
  for (std::int32_t k = 0; k < writer.StepCount(); ++k) {
    const std::vector<DOZEvent> events = writer.EventsForStep(k);
    if (!events.empty()) blocks[k] = events;
  }
  return blocks;
}

struct Sung {
  std::vector<double> rms;                 // per frame
  std::vector<std::int32_t> joins;         // frames that begin a timeline note with a unit
  bool ok = false;
};

Sung Sing(const Sending& s) {
  Sung out;
  const auto blocks = EventBlocks(s);
  const std::int32_t slot = engine::api::Create(kEngineAccessValue);
  if (slot < 0) return out;
  const DOZStaticSetting setting{44100, 256, "", 0, 1, s.synthesisMode, nullptr};
  CSynEngine* instance = nullptr;
  if (engine::api::SetStaticSetting(slot, &setting) == 0 && engine::api::Start(slot) == 0) {
    instance = engine::EngineLibrary::Get().Slot(slot)->instance.get();
  }
  const std::vector<SynLyricEntry>& kLyrics = seqtest::PhraseLyrics();
  if (instance != nullptr && s.synthesisMode == 2 &&
      instance->PreloadUnits(kLyrics.data(), static_cast<std::int32_t>(kLyrics.size()), 0, 0) != 0) {
    instance = nullptr;
  }
  bool ok = instance != nullptr;
  for (std::int32_t k = 0; ok && k < kSteps; ++k) {
    const DOZEventBlock block = seqtest::BlockOfStep(blocks, k);
    std::int16_t buffer[kHop];
    DOZOutputBuffer o{kHop, buffer};
    ok = engine::api::DoStepSynthesis(slot, &block, &o) == 0 && o.count == kHop;
    double sum = 0.0;
    for (const std::int16_t x : buffer) sum += static_cast<double>(x) * x;
    out.rms.push_back(std::sqrt(sum / kHop));
    const SynTimelineNote* note = instance->timeline()->GetFrame(k).note;
    if (note != nullptr && note->startFrame == k && note->unitRecord.part != nullptr) out.joins.push_back(k);
  }
  engine::api::Delete(slot);
  out.ok = ok;
  return out;
}

TEST(NoteStartLevel, NoJumpWhereOneNoteJoinsTheNext) {
  InitialiseEngine();
  const Sending cases[] = {{"real-time, sent in the step it sounds", 2, -1},
                           {"normal, sent 86 frames ahead", 1, 86},
                           {"normal, sent in the step it sounds", 1, -1}};
  for (const Sending& s : cases) {
    SCOPED_TRACE(s.name);
    const Sung sung = Sing(s);
    ASSERT_TRUE(sung.ok);
    const auto& r = sung.rms;
    int sounding = 0;
    for (const std::int32_t j : sung.joins) {
      if (j < 6 || j + 6 > kSteps) continue;
      // The level around the join (frames j - 5 .. j - 2 and j + 2 .. j + 5); a join inside
      // sound only (the first voiced frames after a rest rise on their own).
      double around = 0.0, before = 0.0;
      for (std::int32_t d = 2; d <= 5; ++d) {
        around = std::max({around, r[static_cast<std::size_t>(j - d)], r[static_cast<std::size_t>(j + d)]});
        before = std::max(before, r[static_cast<std::size_t>(j - d)]);
      }
      if (before < 100.0) continue;
      ++sounding;
      // The frames at the join: the last frame of the note before and the first two of the
      // next (the renderer's overlap carries a frame into the next).
      for (std::int32_t f = j - 1; f <= j + 1; ++f) {
        EXPECT_LE(r[static_cast<std::size_t>(f)], 2.0 * around)
            << "frame " << f << " at the join of frame " << j << ": " << r[static_cast<std::size_t>(f)]
            << " RMS against " << around << " around it";
      }
    }
    EXPECT_GE(sounding, 8) << "joins inside sound";
  }
}

}  // namespace
