// Envelope evaluation (run for every parameter and bin of every frame) and body reading.
#include <benchmark/benchmark.h>

#include <string>

#include "sms/envelope.h"
#include "voicedb/data_file.h"

namespace {

// Evenly spaced envelopes get positions i/(points-1), so 8 points sit at 0, 1/7, …, 1; uniform
// ones keep their positions as configured. Values (i*37)%100 run 0, 37, 74, 11, 48…, so
// neighbouring points never form a straight line.
void FillPoints(CEnvelope& e, int points, std::int32_t uniform, std::uint8_t interpolation) {
  e.Configure(3, 1, interpolation, -200.0f, 200.0f, 0.0f, points, uniform, 0);
  for (int i = 0; i < points; ++i) {
    if (!uniform) e.PointAt(i).position = static_cast<double>(i) / (points - 1);
    e.PointAt(i).value = static_cast<float>((i * 37) % 100);
  }
}

void BM_GetValueSearch(benchmark::State& state) {
  CEnvelope e;
  FillPoints(e, static_cast<int>(state.range(0)), 0, 1);
  double x = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(e.GetValue(x));
    // Stepping x by 0.0137 and wrapping past 1.0 spreads about 73 lookups over each sweep, so
    // successive calls land in different segments.
    x += 0.0137;
    if (x > 1.0) x -= 1.0;
  }
}
BENCHMARK(BM_GetValueSearch)->Arg(8)->Arg(64)->Arg(512);

void BM_GetValueUniformCubic(benchmark::State& state) {
  CEnvelope e;
  FillPoints(e, static_cast<int>(state.range(0)), 1, 3);
  double x = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(e.GetValue(x));
    x += 0.0137;
    if (x > 1.0) x -= 1.0;
  }
}
BENCHMARK(BM_GetValueUniformCubic)->Arg(64)->Arg(512);

void BM_ReadBodyQuantised(benchmark::State& state) {
  CEnvelope source;
  FillPoints(source, 256, 0, 1);
  source.SetQuantisation(1);
  // The body is written once into memory and copied into a byte-backed file, so the timed loop
  // only reads.
  auto out = CDataFile::CreateInMemory();
  CChunkStream writer(out.get(), 0);
  source.WriteBody(writer);
  auto file = CDataFile::FromBytes(std::vector<std::uint8_t>(out->Bytes()));
  CEnvelope target;
  for (auto _ : state) {
    // Each iteration opens a fresh stream at offset 0, so every ReadBody starts at the body's
    // first byte.
    CChunkStream stream(file.get(), 0);
    benchmark::DoNotOptimize(target.ReadBody(stream));
  }
}
BENCHMARK(BM_ReadBodyQuantised);

}  // namespace
