// Cost of the output rate conversion per second of output, for each converter quality at
// 48 and 96 kHz, side by side with libsoxr fed the same 256-sample steps. Each converter is
// set up once and then streams (an iteration is one more second of input), so the figures
// are the steady cost of converting, without set-up and first-touch page faults. libsoxr
// rounds its 16-bit output without dither, as ours does (its default TPDF dither is work
// ours does not do). After the runs a table gives each configuration's cost as a ratio to
// libsoxr's at the same rate.
//
//   resample_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "re_sample.h"

namespace {

constexpr int kSteps = 172;  // about one second of 44.1 kHz input in 256-sample steps
constexpr double kPi = 3.14159265358979323846;

const std::vector<std::int16_t>& Input() {
  static const std::vector<std::int16_t> input = [] {
    std::vector<std::int16_t> v(256 * kSteps);
    for (std::size_t i = 0; i < v.size(); ++i) {
      v[i] = static_cast<std::int16_t>(12000.0 * std::sin(2.0 * kPi * 1000.0 * i / 44100.0));
    }
    return v;
  }();
  return input;
}

void SetOutputCounters(benchmark::State& state, double outputSamples, double rate) {
  // Seconds of computation per second of output (the inverse of the real-time factor).
  state.counters["cpu_s_per_output_s"] =
      benchmark::Counter(outputSamples / rate, benchmark::Counter::kIsRate |
                                                   benchmark::Counter::kInvert);
}

void BM_Ours(benchmark::State& state) {
  const auto rate = static_cast<float>(state.range(0));
  const auto quality = static_cast<std::uint32_t>(state.range(1));
  CReSample converter(ResampleConfig{2, quality});
  if (!converter.Setup(44100.0f, rate)) {
    state.SkipWithError("no conversion set up");
    return;
  }
  std::vector<std::int16_t> out(2048);
  double produced = 0;
  for (auto _ : state) {
    for (int k = 0; k < kSteps; ++k) {
      converter.Push(Input().data() + 256 * k, 256);
      DOZOutputBuffer buffer{2048, out.data()};
      converter.Pull(out.data(), &buffer);
      produced += buffer.count;
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetOutputCounters(state, produced, rate);
}

void BM_Soxr(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const unsigned long recipe = state.range(1) == 0 ? SOXR_LQ : SOXR_HQ;
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
  soxr_error_t error = nullptr;
  soxr_t soxr = soxr_create(44100.0, rate, 1, &error, &io, &quality, nullptr);
  if (error != nullptr) {
    state.SkipWithError(error);
    return;
  }
  std::vector<std::int16_t> out(2048);
  double produced = 0;
  for (auto _ : state) {
    for (int k = 0; k < kSteps; ++k) {
      size_t done = 0;
      soxr_process(soxr, Input().data() + 256 * k, 256, nullptr, out.data(), out.size(), &done);
      produced += double(done);
    }
    benchmark::DoNotOptimize(out.data());
  }
  soxr_delete(soxr);
  SetOutputCounters(state, produced, rate);
}

// Arguments: output rate, quality (ours: 0..2; soxr: 0 low, 1 high).
BENCHMARK(BM_Ours)->ArgsProduct({{48000, 96000}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Soxr)->ArgsProduct({{48000, 96000}, {0, 1}})->Unit(benchmark::kMillisecond);

// Prints as usual, then each configuration's cost relative to soxr's at the same rate.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions (--benchmark_repetitions, best with
    // --benchmark_enable_random_interleaving, as the figures are noisy), the median of each
    // configuration's runs; otherwise its one run.
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!median && (run.run_type != Run::RT_Iteration || run.iterations == 0)) continue;
      const std::string name = run.run_name.str();
      if (!median && medians_.count(name)) continue;
      const auto it = run.counters.find("cpu_s_per_output_s");
      if (it == run.counters.end()) continue;
      costs_[name] = it->second.value;
      if (median) medians_.insert(name);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nCost per output second relative to libsoxr at the same rate\n");
    for (const int rate : {48000, 96000}) {
      for (const int q : {0, 1, 2}) {
        const std::string ours = "BM_Ours/" + std::to_string(rate) + "/" + std::to_string(q);
        for (const int s : {0, 1}) {
          const std::string soxr = "BM_Soxr/" + std::to_string(rate) + "/" + std::to_string(s);
          if (!costs_.count(ours) || !costs_.count(soxr) || costs_[soxr] <= 0) continue;
          std::printf("  %d Hz quality %d vs soxr %s: %.2fx\n", rate, q, s == 0 ? "LQ" : "HQ",
                      costs_[ours] / costs_[soxr]);
        }
      }
    }
  }

 private:
  std::map<std::string, double> costs_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
