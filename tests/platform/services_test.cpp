// The generator with the original sequence, shell folders, module loading and locks.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "platform/crt_rand.h"
#include "platform/locks.h"
#include "platform/message_box.h"
#include "platform/module.h"
#include "platform/shell_folders.h"
#include "support/temp_dir.h"

namespace {

using EnvVar = testsupport::ScopedEnv;
using ScratchDir = testsupport::TempDir;

TEST(CrtRand, OriginalSequence) {
  // The well-known first values of the original runtime from seed 1.
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  platform::CrtSrand(1);
  // Calls to the instance and to the global generator alternate below. If they shared state, each
  // would advance the other and skip values.
  platform::CrtRandom own(1);
  for (int value : expected) {
    EXPECT_EQ(platform::CrtRand(), value);
    EXPECT_EQ(own.Next(), value);
  }
  // Reseeding restarts the sequence; a naive reference computation for another seed.
  platform::CrtSrand(23);
  std::uint32_t state = 23;
  for (int i = 0; i < 1000; ++i) {
    // Unsigned arithmetic wraps at 32 bits. For seed 1 the state becomes 2745024, and 2745024 >>
    // 16 is 41, the first expected value above.
    state = state * 214013u + 2531011u;
    ASSERT_EQ(platform::CrtRand(), static_cast<int>((state >> 16) & 0x7FFF));
  }
  // The largest seed still gives a value in 0 .. kCrtRandMax.
  platform::CrtSrand(0xFFFFFFFFu);
  const int v = platform::CrtRand();
  EXPECT_TRUE(v >= 0 && v <= platform::kCrtRandMax);
}

TEST(ShellFolders, XdgRules) {
  ScratchDir dir;
  EnvVar home("HOME", dir.path().c_str());
  // With XDG_CONFIG_HOME unset, user-dirs.dirs is looked for under $HOME/.config, where it is
  // written below.
  EnvVar config("XDG_CONFIG_HOME", nullptr);
  {
    EnvVar data("XDG_DATA_HOME", "/var/data");
    EXPECT_EQ(platform::AppDataFolder(), "/var/data");
  }
  {
    EnvVar data("XDG_DATA_HOME", "relative/ignored");
    // A relative XDG_DATA_HOME is ignored and the default under $HOME is used.
    EXPECT_EQ(platform::AppDataFolder(), dir.path() + "/.local/share");
  }
  EnvVar documents("XDG_DOCUMENTS_DIR", nullptr);
  // With neither the variable nor the user-dirs file, the folder is $HOME/Documents.
  EXPECT_EQ(platform::DocumentsFolder(), dir.path() + "/Documents");
  std::filesystem::create_directories(dir / ".config");
  std::ofstream(dir / ".config/user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  // The file's "$HOME" is replaced by the home folder.
  EXPECT_EQ(platform::DocumentsFolder(), dir.path() + "/Dokumente");
  {
    EnvVar direct("XDG_DOCUMENTS_DIR", "/srv/docs");
    // The environment variable wins over the file.
    EXPECT_EQ(platform::DocumentsFolder(), "/srv/docs");
  }
  EXPECT_EQ(platform::HomeFolder(), dir.path());
  EnvVar noHome("HOME", nullptr);
  const passwd* entry = getpwuid(getuid());  // without $HOME, the password database
  // Without HOME, the result is the database entry's folder, or empty when there is none.
  EXPECT_EQ(platform::HomeFolder(), entry && entry->pw_dir ? entry->pw_dir : "");
}

TEST(Module, LoadFindFree) {
  std::string error;
  platform::ModuleHandle m = platform::LoadModule(std::string("libm.so.6"), &error);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_TRUE(error.empty());
  auto cosine = reinterpret_cast<double (*)(double)>(platform::FindSymbol(m, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  // A missing symbol and a null handle both give null, not a failure that stops the test.
  EXPECT_EQ(platform::FindSymbol(m, "no_such_symbol_here"), nullptr);
  EXPECT_EQ(platform::FindSymbol(nullptr, "cos"), nullptr);
  EXPECT_TRUE(platform::IsModuleLoaded("libm.so.6"));
  EXPECT_TRUE(platform::FreeModule(m));
  EXPECT_FALSE(platform::FreeModule(nullptr));
}

TEST(Module, Failures) {
  std::string error;
  EXPECT_EQ(platform::LoadModule(u"\\nonexistent\\cx_ZAD4.so", &error), nullptr);
  // The UTF-16 path's backslashes are turned into slashes before loading, as the error text shows.
  EXPECT_NE(error.find("/nonexistent/cx_ZAD4.so"), std::string::npos) << error;
  EXPECT_EQ(platform::LoadModule(std::string(), &error), nullptr);  // never the main program
  EXPECT_FALSE(error.empty());
  // A null UTF-16 name gives null.
  EXPECT_EQ(platform::LoadModule(static_cast<const char16_t*>(nullptr)), nullptr);
  EXPECT_FALSE(platform::IsModuleLoaded("/nonexistent/cx_ZAD4.so"));
  EXPECT_FALSE(platform::IsModuleLoaded(""));
}

TEST(EngineMutex, RecursiveAndTimed) {
  platform::RecursiveTimedMutex& m = platform::EngineMutex();
  // Every call returns the same mutex object.
  EXPECT_EQ(&m, &platform::EngineMutex());
  platform::TimedLockGuard outer(m, std::chrono::milliseconds(10));
  ASSERT_TRUE(outer.owns_lock());
  {
    platform::TimedLockGuard inner(m, std::chrono::milliseconds(10));  // re-entry
    EXPECT_TRUE(inner.owns_lock());
  }
  // Another thread times out, goes on without the mutex and does not release it.
  auto other = std::async(std::launch::async, [&m] {
    const auto start = std::chrono::steady_clock::now();
    platform::TimedLockGuard guard(m, std::chrono::milliseconds(20));
    return std::make_pair(guard.owns_lock(), std::chrono::steady_clock::now() - start);
  });
  const auto [owned, waited] = other.get();
  EXPECT_FALSE(owned);
  // The waiting thread gives up only after its full 20 ms timeout.
  EXPECT_GE(waited, std::chrono::milliseconds(20));
  // This runs after the inner guard has been destroyed. A zero-timeout attempt from another thread
  // still fails, so the outer hold survived the inner release.
  EXPECT_FALSE(std::async(std::launch::async, [&m] {
                 return m.try_lock_for(std::chrono::milliseconds(0));
               }).get());
}

// Several threads take the mutex (twice each, recursively) around a plain counter: the
// count is exact, and under ThreadSanitizer no race is reported, which shows that the
// sanitizer sees the order the mutex gives.
TEST(EngineMutex, SerialisesThreadsVisiblyToThreadSanitizer) {
  platform::RecursiveTimedMutex& m = platform::EngineMutex();
  long counter = 0;
  constexpr int kThreads = 8, kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        platform::TimedLockGuard outer(m, std::chrono::milliseconds(1000));
        ASSERT_TRUE(outer.owns_lock());
        platform::TimedLockGuard inner(m, std::chrono::milliseconds(1000));
        ++counter;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 8 threads × 2000 rounds give 16000. Any unserialised increment could lose updates and leave
  // the count lower.
  EXPECT_EQ(counter, long{kThreads} * kRounds);
}

TEST(MessageBox, WritesToStandardError) {
  testing::internal::CaptureStderr();
  platform::ShowMessageBox("settings file not found.", "error");
  platform::ShowMessageBox(nullptr, nullptr);
  // Each message is written as "[title] text" on its own line, and null arguments print as empty
  // strings.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error] settings file not found.\n[] \n");
}

}  // namespace
