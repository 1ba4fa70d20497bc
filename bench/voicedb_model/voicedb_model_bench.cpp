// Opening the synthetic voice library and reading one frame by its index position.
#include <benchmark/benchmark.h>

#include "library_writer.h"
#include "sms/sms_frame.h"
#include "support/temp_dir.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_voice.h"
#include "voicedb/voice_model_registry.h"

namespace {

const std::string& Folder() {
  // The chunk classes are registered and the synthetic singer written only on the first call; the
  // folder is never removed, so every benchmark in the process shares one library.
  static testsupport::TempDir* dir = [] {
    RegisterAllVoiceLibraryChunkClasses();
    auto* d = new testsupport::TempDir();
    voicelib::WriteSyntheticSinger(d->path(), "voice");
    return d;
  }();
  return dir->path();
}

void BM_OpenLibrary(benchmark::State& state) {
  const std::string& folder = Folder();
  for (auto _ : state) {
    // Each iteration builds and reads a whole singer, so the time includes timbre and voice setup.
    CDBSinger singer(nullptr, folder.c_str(), "voice", 44100.0f, 0);
    CChunkStream unused;
    singer.Read(unused);
    singer.EnsureTimbreAndVoice();
    benchmark::DoNotOptimize(singer.GetVoice());
  }
}
BENCHMARK(BM_OpenLibrary);

void BM_ReadFrameByIndex(benchmark::State& state) {
  CDBSinger singer(nullptr, Folder().c_str(), "voice", 44100.0f, 0);
  CChunkStream unused;
  singer.Read(unused);
  singer.EnsureTimbreAndVoice();
  PartBracket parts;
  singer.GetVoice()->FindStationaryParts("normal", 1, -700.0f, &parts);
  // With no part, or a part with no frames, framePositions would be indexed out of range, so the
  // benchmark stops with an error.
  if (parts.a == nullptr || parts.a->frameCount < 1) {
    state.SkipWithError("no part");
    return;
  }
  CChunkStream& data = *singer.GetDataStream();
  CSMSFrame frame;
  std::int32_t i = 0;
  for (auto _ : state) {
    // Each read seeks to a stored frame position; i wraps at frameCount, so 5 frames are read as 0
    // to 4, then 0 again.
    data.Seek(static_cast<std::int64_t>(parts.a->framePositions[static_cast<std::size_t>(i)]));
    frame.Read(data);
    benchmark::DoNotOptimize(frame.pitch);
    i = (i + 1) % parts.a->frameCount;
  }
}
BENCHMARK(BM_ReadFrameByIndex);

}  // namespace

BENCHMARK_MAIN();
