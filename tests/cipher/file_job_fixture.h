// Real files in a fresh directory for the file job, the result the job must
// produce (worked out byte by byte with the cipher core), and reporters that
// record what the job reports.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cipher/file_job.h"
#include "cipher/header.h"
#include "cipher/keystream.h"
#include "platform/dos_files.h"
#include "support/file_attributes.h"
#include "support/scratch_dir.h"

namespace quillock::cipher::testing {

namespace fs = std::filesystem;

using Bytes = std::string;

inline constexpr char kTemp[] = "$$$$$$$$.$$$";
inline constexpr char kPassword[] = "SECRET";

// The encrypted file for a plain one: header, then every byte through EncryptByte.
inline Bytes Encrypted(const Bytes& plain, std::string_view password, uint8_t level) {
  const auto header = MakeHeader(level, "Quillock");
  Bytes out(header.begin(), header.end());
  Keystream keystream;
  keystream.Seed(static_cast<uint32_t>(PasswordHash(password)));
  for (size_t i = 0; i < plain.size(); ++i) {
    const int j = static_cast<int>(i % kBlockSize) + 1;
    out.push_back(
        static_cast<char>(EncryptByte(level, j, static_cast<uint8_t>(plain[i]), keystream)));
  }
  return out;
}

// A job on `name` with the test's password.
inline JobRequest Request(std::string_view name, Direction direction = Direction::kEncrypt,
                          uint8_t level = 1) {
  JobRequest request;
  request.name = name;
  request.password = kPassword;
  request.direction = direction;
  request.level = level;
  return request;
}

// The outcome in one line: the end and, for a failure, its code, what became
// of the file and any temporary file left ("StepFailed 101 unchanged").
inline std::string Summary(const JobOutcome& outcome) {
  static constexpr const char* kEnds[] = {"AccessDenied", "NotEncrypted", "UserBreak",
                                          "Done",         "StepFailed",   "BreakSignal"};
  static constexpr const char* kLeft[] = {"unchanged", "replaced", "only in temporary",
                                          "name taken"};
  std::string text = kEnds[static_cast<int>(outcome.end)];
  if (outcome.Failed()) {
    text += ' ';
    text += std::to_string(outcome.errorCode);
    text += ' ';
    text += kLeft[static_cast<int>(outcome.fileLeft)];
    if (!outcome.temporaryFile.empty()) {
      text += ' ';
      text += outcome.temporaryFile;
    }
  }
  return text;
}

using quillock::testing::SetAttributeFlag;

inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// What a reporter was told, in order: "level 3", "progress 63", "complete",
// "access denied", "not encrypted", "user break", "erasing".
class RecordingReporter : public JobReporter {
 public:
  void Level(int level) override { events.push_back("level " + std::to_string(level)); }
  void Progress(int percent) override { events.push_back("progress " + std::to_string(percent)); }
  void Complete() override { events.push_back("complete"); }
  void AccessDenied() override { events.push_back("access denied"); }
  void NotEncrypted() override { events.push_back("not encrypted"); }
  void UserBreak() override { events.push_back("user break"); }
  void Erasing() override {
    events.push_back("erasing");
    if (onErasing) onErasing();
  }
  bool BreakRequested() override {
    ++polls;
    if (onPoll) onPoll(polls);
    return breakAtPoll != 0 && polls == breakAtPoll;
  }

  std::vector<std::string> events;
  int polls = 0;
  int breakAtPoll = 0;  // 0: never
  std::function<void()> onErasing;
  std::function<void(int)> onPoll;
};

// Every test gets a fresh directory of its own as the current directory.
class JobDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    base_ = scratch_.Path().string();
    // The job works inside JOB below the scratch directory, which comes back
    // off the current directory when the test ends.
    root_ = base_ + "/JOB";
    ASSERT_EQ(mkdir(root_.c_str(), 0755), 0);
    ASSERT_EQ(chdir(root_.c_str()), 0);
    platform::IoResult();
  }

  std::string Host(const std::string& relative) const { return root_ + "/" + relative; }

  static void WriteHost(const std::string& path, const Bytes& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }
  void Make(const std::string& relative, const Bytes& content) const {
    WriteHost(Host(relative), content);
  }

  static Bytes ReadHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  Bytes Contents(const std::string& relative) const { return ReadHost(Host(relative)); }

  static bool ExistsHost(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
  }
  bool Exists(const std::string& relative) const { return ExistsHost(Host(relative)); }

  // The host names in a directory, sorted.
  static std::vector<std::string> NamesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Names() const { return NamesIn(root_); }

  quillock::testing::ScratchDirectory scratch_;
  std::string base_;  // holds root_ and whatever else a test needs beside it
  std::string root_;
};

}  // namespace quillock::cipher::testing
