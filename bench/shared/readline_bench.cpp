// Line reading over a large UTF-16LE text file, as the dictionary and definition-file
// loaders read it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/utf.h"
#include "shared/file_manager_win.h"

namespace {

// About 4 MB: 100,000 lines of dictionary-like text ending in CR LF, with a blank line
// every 50 lines.
class BigFile {
 public:
  // mkstemp replaces the XXXXXX to make a unique file, and the process aborts if that or the write
  // fails. The bytes start with FF FE, then each UTF-16 unit is written low byte first. Every
  // fiftieth line (i = 49, 99, ...) is empty, which makes 2,000 blank lines.
  BigFile() {
    char name[] = "/tmp/osmira-readline-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    path_ = name;
    std::string bytes = "\xFF\xFE";
    for (int i = 0; i < 100000; ++i) {
      const std::u16string line = (i % 50 == 49) ? std::u16string()
                                  : u"syl-la-ble" + platform::ToWide(i) + u"\ts ih l ax b ax l";
      for (char16_t u : line + u"\r\n") {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
      }
      // units_ counts code units without the CR LF.
      units_ += line.size();
    }
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    close(fd);
    size_ = bytes.size();
  }
  // The destructor deletes the file.
  ~BigFile() { unlink(path_.c_str()); }
  std::u16string WidePath() const { return platform::Utf8ToUtf16Lenient(path_); }
  std::size_t size() const { return size_; }

 private:
  std::string path_;
  std::size_t size_ = 0;
  std::size_t units_ = 0;
};

void BM_ReadLineLoop(benchmark::State& state) {
  // Static, so the file is written once per process and shared by every run.
  static BigFile file;
  const std::u16string path = file.WidePath();
  IFileManager* files = new CFileManager_Win;
  std::size_t lines = 0;
  for (auto _ : state) {
    std::FILE* f = files->OpenFile(path.c_str(), kOpenFileRead);
    std::u16string line;
    // The loop ends only when ReadLine fails and IsEndOfFile reports the end.
    for (;;) {
      if (files->ReadLine(f, &line)) {
        ++lines;
        benchmark::DoNotOptimize(line.data());
      } else if (files->IsEndOfFile(f)) {
        break;
      }
    }
    files->CloseFile(&f);
  }
  // The manager is freed through Release, not delete.
  files->Release();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  // The mean number of lines read per pass.
  state.counters["lines"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadLineLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
