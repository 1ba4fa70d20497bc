// Cost of the note contour per drawn note and of the vibrato voice per frame (selection
// repeated every frame with a moving pitch, as the frame stage does, plus one advance).
#include <benchmark/benchmark.h>

#include <memory>

#include "contour/note_contour.h"
#include "library_writer.h"
#include "support/temp_dir.h"
#include "timeline/syn_timeline.h"
#include "vibrato/vibrato_voice.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/db_singer.h"
#include "voicedb/voice_model_registry.h"
#include "synthetic_voice.h"
#include "sms/sms_frame.h"
#include "sms/sms_frame_types.h"

namespace {

// One frame is 256 samples at 44100 Hz, about 5.8 ms, which makes 86 frames about 0.499 s.
constexpr double kPeriod = 256.0 / 44100.0;

void BM_DrawNote(benchmark::State& state) {
  CSynTimeline timeline;
  timeline.Init(44100 * 5, static_cast<std::int32_t>(44100 * 30.2), 256);
  CSynNoteContour contour(kPeriod, &timeline);
  SynPresetRecord preset;
  preset.SetMode(3);
  std::uint32_t start = 0;
  int i = 0;
  for (auto _ : state) {
    SynNoteSegment note;
    note.startFrame = start;
    note.endFrame = start + 86;  // half a second
    note.releaseEndFrame = note.endFrame;
    // Pitch cycles through 1500 values from -1200 to 299: i=1 gives -889 and i=5 gives 1555 % 1500
    // = 55, so -1145.
    note.pitch = -1200.0f + static_cast<float>((i * 311) % 1500);
    note.level = 0.5f;
    contour.DrawNote(static_cast<std::int32_t>(start), note, preset, false, true);
    // Keeps note starts below 6000: 5934 + 86 = 6020 wraps to 20.
    start = (start + 86) % 6000;
    ++i;
  }
}
BENCHMARK(BM_DrawNote);

struct ExpressionLibrary {
  testsupport::TempDir dir;
  std::unique_ptr<CDBSinger> singer;
  // Built once per process through the static in BM_VibratoFrame, so writing and reading the
  // library stay outside the timed loop.
  ExpressionLibrary() {
    RegisterAllVoiceLibraryChunkClasses();
    voicelib::WriteExpressionLibrary(dir.path(), "exp");
    singer = std::make_unique<CDBSinger>(nullptr, dir.path().c_str(), "exp", 44100.0f, 0);
    CChunkStream unused;
    singer->Read(unused);
    singer->EnsureTimbreAndVoice();
  }
};

class Source : public IExpressionSingerSource {
 public:
  explicit Source(CDBSinger* s) : s_(s) {}
  // Every query gets the one singer, whatever the two ids.
  CDBSinger* FindExpressionSinger(std::uint32_t, std::uint32_t) const override { return s_; }

 private:
  CDBSinger* s_;
};

void BM_VibratoFrame(benchmark::State& state) {
  static ExpressionLibrary library;
  Source source(library.singer.get());
  CSynVVibrato voice;
  voice.SetFramePeriod(kPeriod);
  voice.SetSingerSource(&source);
  const auto key = static_cast<std::int32_t>(voicelib::kCycledVibratoUnitId);
  // Selected once before the loop, so no timed iteration is the voice's first selection.
  voice.SelectVibrato(0, 0, "a", key, -900.0f, 1);
  CSMSFrame frame;
  frame.flags = FrameGroup(frame_group::kPitch) | FrameGroup(frame_group::kExcitation) | kFrameFlagPitchInCents;
  int i = 0;
  for (auto _ : state) {
    float offset = 0.0f;
    // Pitch steps through -900 to -888 (i % 13), so each iteration reselects with a moving pitch.
    voice.SelectVibrato(0, 0, "a", key, -900.0f + static_cast<float>(i % 13), 1);
    voice.AdvanceFrame(CSynVVibrato::kAllFlags, &frame, 1.0f, 1.0f, &offset);
    // Keeps the offset written by AdvanceFrame alive so the frame work is not optimised away.
    benchmark::DoNotOptimize(offset);
    ++i;
  }
}
BENCHMARK(BM_VibratoFrame);

}  // namespace

BENCHMARK_MAIN();
