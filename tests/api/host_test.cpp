// The reference host, run as a program over a temporary runtime of fakes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "api_harness.h"

using namespace apitest;

namespace {

std::string HostPath() { return std::string(OSMIRA_BINARY_DIR) + "/bin/osmira-host"; }

// Runs a command line; returns its standard output and sets *status to its exit status.
std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

TEST(HostTest, ListsAndConvertsOverTheRuntime) {
  if (!std::filesystem::exists(HostPath())) GTEST_SKIP() << "osmira-host is not built";
  ApiHarness h;  // its registry folder is selected for child processes too
  h.InstallStandardRuntime();
  h.Configure(kDbmFile, "voicelib=V1|Voice One|/voices/one|0\n");
  const std::string host = HostPath() + " --runtime " + BuildRuntimeDir() + "/Osmira4.so ";
  int status = -1;
  const std::string list = RunCommand(host + "list", &status);
  EXPECT_EQ(status, 0) << list;
  EXPECT_NE(list.find("lyric module:    " + h.Runtime() + "/" + kJpnFile), std::string::npos) << list;
  EXPECT_NE(list.find("user dictionary: " + h.Runtime() + "/" + kUdmFile), std::string::npos);
  EXPECT_NE(list.find("Voice libraries: 1"), std::string::npos);
  EXPECT_NE(list.find("Voice One"), std::string::npos);

  const std::string converted = RunCommand(host + "convert 0 ka.ta na", &status);
  EXPECT_EQ(status, 0) << converted;
  EXPECT_NE(converted.find("Syllables: ka ta na"), std::string::npos) << converted;
  EXPECT_NE(converted.find("t a"), std::string::npos);

  RunCommand(host + "convert 9 a 2>/dev/null", &status);
  EXPECT_EQ(status, 1);
  h.SetRootPath(false);
  RunCommand(host + "list 2>/dev/null", &status);
  EXPECT_EQ(status, 1);
  RunCommand(host + "bogus 2>/dev/null", &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
