// Registry reads: a value from the cached hive against a cold parse of the same hive
// (a few thousand values, the size of a well-filled installation).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/registry.h"

namespace {

namespace reg = platform::reg;
using platform::wstring;

// With 100 keys of 40 values each, the hive holds 4,000 values; BM_ColdParseAndRead reports this
// product as its "values" counter.
constexpr int kKeys = 100;
constexpr int kValuesPerKey = 40;

// A hive folder for the whole run, filled once with one batch.
class BenchHive {
 public:
  // Builds the hive before any timing. mkdtemp replaces the XXXXXX in place, so the pattern string
  // must be writable. The environment variable points the registry at the new folder, and the
  // cache reset drops whatever it had loaded before. Any failure aborts, since no read can be
  // measured without the hive.
  BenchHive() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "osmira-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir_ = pattern;
    setenv("OSMIRA_REGISTRY_DIR", dir_.c_str(), 1);
    reg::ResetCacheForTesting();
    const reg::Status s = reg::RunBatch(reg::kLocalMachine, [](reg::Batch& batch) {
      for (int k = 0; k < kKeys; ++k) {
        reg::Key key;
        // The keys are written under Wow6432Node, while the benchmarks read LIB57 through
        // View::k32 at the path without it. The check on the returned text is what catches a read
        // that does not reach these values.
        const wstring path = u"SOFTWARE\\Wow6432Node\\CANTAVIS4\\DATABASE\\LIB" + platform::ToWide(k);
        if (const reg::Status e = batch.CreateKey(path.c_str(), reg::View::kDefault, &key)) return e;
        for (int v = 0; v < kValuesPerKey; ++v) {
          const wstring name = u"VALUE_" + platform::ToWide(v);
          // The text encodes k * 1000 + v. Key 57, value 31 gives "/opt/voices/library/57031", the
          // string both benchmarks check for.
          const wstring text = u"/opt/voices/library/" + platform::ToWide(k * 1000 + v);
          // The byte size counts the terminating null and two bytes per UTF-16 unit. For
          // "/opt/voices/library/57031", that is 25 units plus 1, giving 52 bytes.
          const auto bytes = static_cast<std::uint32_t>((text.size() + 1) * 2);
          if (const reg::Status e = batch.SetValue(key, name.c_str(), reg::kSz, text.c_str(), bytes)) {
            return e;
          }
        }
      }
      return reg::kSuccess;
    });
    if (s != reg::kSuccess) std::abort();
    // Let the file's time age past the cache's check window for fresh files.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The error_code overload keeps a failed removal at exit from throwing.
  ~BenchHive() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::string dir_;
};

// The function-local static builds the hive once, on the first benchmark that runs, and both
// benchmarks share it until exit.
BenchHive& Hive() {
  static BenchHive hive;
  return hive;
}

void BM_CachedRead(benchmark::State& state) {
  // Called only so that the hive's set-up happens before the timed loop.
  Hive();
  wstring text;
  for (auto _ : state) {
    const reg::Status s = reg::ReadString(reg::kLocalMachine, u"SOFTWARE\\CANTAVIS4\\DATABASE\\LIB57",
                                          reg::View::k32, u"VALUE_31", &text);
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(text.data());
  }
  // Only the last iteration's text is checked.
  if (text != u"/opt/voices/library/57031") state.SkipWithError("wrong value");
}
BENCHMARK(BM_CachedRead);

void BM_ColdParseAndRead(benchmark::State& state) {
  Hive();
  wstring text;
  for (auto _ : state) {
    // Dropping the cache on every iteration makes each read parse the whole hive again.
    reg::ResetCacheForTesting();
    const reg::Status s = reg::ReadString(reg::kLocalMachine, u"SOFTWARE\\CANTAVIS4\\DATABASE\\LIB57",
                                          reg::View::k32, u"VALUE_31", &text);
    benchmark::DoNotOptimize(s);
  }
  if (text != u"/opt/voices/library/57031") state.SkipWithError("wrong value");
  state.counters["values"] = kKeys * kValuesPerKey;
}
BENCHMARK(BM_ColdParseAndRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
