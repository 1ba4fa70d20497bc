// Start-up in a fresh process: each iteration forks a child that loads Osmira4.so and runs
// Initialize and Terminate over the installation `make run` lays out (or the first English
// conversion, which touches the module's built-in dictionary for the first time). The
// parent reports the child's wall time and its page faults (minor and major): a cold start
// is dominated by the pages it touches. "goal_ratio" is the mean start-up time over the
// goal of 50 ms (at most 1 meets it); "child_cpu_ms" the child's CPU time, which a busy
// machine does not stretch.
//
//   make run   (lays out build/runtime and build/registry)
//   OSMIRA_REGISTRY_DIR=build/registry build-bench/bin/startup_bench build/runtime/Osmira4.so
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "osmira/g2pa_converter.h"
#include "osmira/osmira.h"
#include "osmira/osmira_exports.h"

namespace {

std::string g_runtime;
constexpr double kGoalSeconds = 0.050;

Osmira4::InitRecord Record() {
  Osmira4::InitRecord record{};
  record.apiVersion = Osmira4::kApiVersionMax;
  const char* id = "{6A1C2E3F-0B4D-4E5F-8A9B-0C1D2E3F4A5B}";
  for (std::size_t i = 0; id[i]; ++i) record.applicationId[i] = static_cast<char16_t>(id[i]);
  return record;
}

// In the child: 0 when the start-up (and the optional first conversion) succeeded.
int Child(bool convert) {
  void* api = dlopen(g_runtime.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!api) return 2;
  auto initialize = reinterpret_cast<PFN_OsmiraInitialize>(dlsym(api, "Initialize"));
  auto create = reinterpret_cast<PFN_OsmiraCreateOsmira>(dlsym(api, "CreateOsmira"));
  auto terminate = reinterpret_cast<PFN_OsmiraTerminate>(dlsym(api, "Terminate"));
  if (!initialize || !create || !terminate) return 3;
  const Osmira4::InitRecord record = Record();
  if (initialize(&record) != 0) return 4;
  int status = 0;
  if (convert) {
    Osmira4::IOsmira* osmira = create();
    Osmira4::IG2PAConverter* converter = osmira ? osmira->CreateR2ERConverter(1) : nullptr;
    if (!converter || !converter->ConvertToPhonemes(u"twinkle little star")) status = 5;
    if (converter) converter->Release();
    if (osmira) osmira->Release();
  }
  terminate();
  return status;
}

void Run(benchmark::State& state, bool convert) {
  if (g_runtime.empty() || !std::getenv("OSMIRA_REGISTRY_DIR")) {
    state.SkipWithError("give the runtime's Osmira4.so and set OSMIRA_REGISTRY_DIR (see the header)");
    return;
  }
  double minor = 0, major = 0, seconds = 0, cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(Child(convert));
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("the start-up failed in the child");
      return;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    minor += static_cast<double>(usage.ru_minflt);
    major += static_cast<double>(usage.ru_majflt);
  }
  state.counters["minor_faults"] = benchmark::Counter(minor, benchmark::Counter::kAvgIterations);
  state.counters["major_faults"] = benchmark::Counter(major, benchmark::Counter::kAvgIterations);
  // The child's CPU time (user and system): what a loaded machine does not stretch.
  state.counters["child_cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["goal_ratio"] =
      benchmark::Counter(seconds / kGoalSeconds, benchmark::Counter::kAvgIterations);
}

void BM_InitializeFreshProcess(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_InitializeFreshProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_InitializeAndFirstEnglishConversion(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_InitializeAndFirstEnglishConversion)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) g_runtime = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
