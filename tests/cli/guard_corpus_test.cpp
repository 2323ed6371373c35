// The wrong-password guard of decrypt and check, through the real binary, on
// real kinds of data at every level. Decrypting goes ahead only when the
// password gives real data, and refuses a file too short to judge or whose
// output looks random unless --force; check tells a wrong password (another
// seed clearly wins) from one it cannot judge, and never calls the right one
// wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "cli/recover.h"
#include "support/random_bytes.h"
#include "support/scratch_dir.h"

namespace quillock::cli {
namespace {

namespace fs = std::filesystem;
using quillock::testing::ScratchDirectory;
using testing::Outcome;

const fs::path kAllData = fs::path(__FILE__).parent_path().parent_path() / "data";
const fs::path kData = kAllData / "cli";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Prose() {
  const char* sentences[] = {
      "The committee met on Tuesday to review the budget for the coming year. ",
      "Several members asked whether the figures for travel were complete. ",
      "It was agreed that the report would be sent to every office by Friday.\n",
      "Minutes were taken by the secretary and approved without changes. ",
  };
  std::string text;
  for (int i = 0; text.size() < 12000; ++i) text += sentences[(i * 7 + i / 3) % 4];
  return text;
}

std::string RandomBytes(size_t n) {
  return quillock::testing::RandomBytes(n, 0x9E3779B97F4A7C15ull);
}

// What the right password's output shows.
enum class Shows { kRealData, kTooShort, kNoise };

struct Sample {
  const char* name;
  std::string content;
  Shows shows = Shows::kRealData;
};

const std::vector<Sample>& Corpus() {
  static const std::vector<Sample> corpus = {
      {"prose", Prose()},
      {"source_code", ReadFile(__FILE__)},
      {"png", ReadFile(kData / "gradient.png")},
      {"zip", ReadFile(kData / "sources.zip")},
      {"small_zip", ReadFile(kData / "letters.zip")},
      {"random", RandomBytes(20000), Shows::kNoise},
      // The recovery's own samples.
      {"readme", ReadFile(kAllData / "readme.txt")},
      {"small_png", ReadFile(kAllData / "image.png")},
      {"archive_zip", ReadFile(kAllData / "archive.zip")},
      {"random_bin", ReadFile(kAllData / "random.bin"), Shows::kNoise},
      {"random_4k", RandomBytes(4096), Shows::kNoise},
      {"tiny_text", "Hi there", Shows::kTooShort},
      {"six_bytes", "ABCDEF", Shows::kTooShort},
  };
  return corpus;
}

struct GuardCase {
  size_t sample;
  int level;
};

std::string NameOf(const GuardCase& c) {
  return std::string(Corpus()[c.sample].name) + "_level" + std::to_string(c.level);
}

void PrintTo(const GuardCase& c, std::ostream* os) {
  *os << NameOf(c);
}

std::vector<GuardCase> AllCases() {
  std::vector<GuardCase> cases;
  for (size_t s = 0; s < Corpus().size(); ++s) {
    for (int level = 1; level <= 5; ++level) cases.push_back({s, level});
  }
  return cases;
}

class GuardCorpusTest : public ::testing::TestWithParam<GuardCase> {
 protected:
  Outcome Quillock(const std::vector<std::string>& args) {
    return testing::RunQuillock(args, dir_.Path());
  }
  ScratchDirectory dir_{ScratchDirectory::kStayHere};
};

std::string CannotTell(Shows shows) {
  return std::string("quillock: file: cannot tell whether the password opens it: ") +
         (shows == Shows::kTooShort ? "the file is too short to judge"
                                    : "what it gives looks random (a wrong password, or content "
                                      "that looks random anyway)") +
         "; left as it is (--force decrypts anyway)\n";
}

TEST_P(GuardCorpusTest, DecryptsOnlyRealDataAndCheckNamesOnlyAClearWinner) {
  const Sample& sample = Corpus()[GetParam().sample];
  const std::string level = std::to_string(GetParam().level);
  dir_.Write("right.key", "Correct Horse\n");
  dir_.Write("wrong.key", "Battery Staple\n");
  dir_.Write("file", sample.content);
  ASSERT_EQ(Quillock({"encrypt", "-l", level, "-k", "right.key", "file"}).status, 0);
  const std::string encrypted = dir_.Read("file");

  // Whether the recovery sees a clear winner on the start of the body.
  const std::string body = encrypted.substr(12, kSearchSample);
  const SeedSearch search =
      SearchSeeds(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()),
                  static_cast<uint8_t>(GetParam().level), 2);
  const bool clear = ClearWinner(search);
  if (sample.shows != Shows::kRealData) {
    EXPECT_FALSE(clear);
  }

  // The right password: check never calls it wrong.
  const Outcome check = Quillock({"check", "-k", "right.key", "file"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out.find("does not open"), std::string::npos) << check.out;
  const Outcome right = Quillock({"decrypt", "-k", "right.key", "file"});
  if (sample.shows == Shows::kRealData) {
    EXPECT_EQ(right.status, 0) << right.err;
    EXPECT_EQ(dir_.Read("file"), sample.content);
  } else {
    // Nothing shows the password is right: left as it is, unless forced.
    EXPECT_EQ(right.status, 1);
    EXPECT_EQ(right.err, CannotTell(sample.shows));
    EXPECT_EQ(dir_.Read("file"), encrypted);
    EXPECT_EQ(Quillock({"decrypt", "-f", "-k", "right.key", "file"}).status, 0);
    EXPECT_EQ(dir_.Read("file"), sample.content);
  }

  // A wrong one: decrypting never goes ahead; check names it where another
  // seed clearly wins.
  dir_.Write("file", encrypted);
  const Outcome checkWrong = Quillock({"check", "-k", "wrong.key", "file"});
  const Outcome wrong = Quillock({"decrypt", "-k", "wrong.key", "file"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err,
            CannotTell(sample.shows == Shows::kTooShort ? Shows::kTooShort : Shows::kNoise));
  EXPECT_EQ(dir_.Read("file"), encrypted);
  if (clear) {
    EXPECT_EQ(checkWrong.status, 1) << checkWrong.out;
    EXPECT_EQ(checkWrong.out, "file: the password does not open it\n");
  } else {
    EXPECT_EQ(checkWrong.status, 0) << checkWrong.out;
    EXPECT_NE(checkWrong.out.find("cannot tell"), std::string::npos) << checkWrong.out;
  }
  // --force decrypts all the same, to the wrong bytes.
  EXPECT_EQ(Quillock({"decrypt", "-f", "-k", "wrong.key", "file"}).status, 0);
  EXPECT_EQ(dir_.Read("file").size(), sample.content.size());
  RecordProperty("clear_winner", clear ? "yes" : "no");
}

INSTANTIATE_TEST_SUITE_P(Corpus, GuardCorpusTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return NameOf(info.param); });

// A tree of files the password opens and files nothing can judge: each
// refused one is named, the summary counts them by reason, and --force
// decrypts every one.
TEST(GuardSummary, CountsTheRefusedFilesByReason) {
  ScratchDirectory dir{ScratchDirectory::kStayHere};
  dir.Write("k", "Correct Horse\n");
  std::filesystem::create_directories(dir.Path() / "arch/sub");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"arch/letter.txt", Prose()},
      {"arch/tiny.txt", "Hi!\n"},
      {"arch/sub/five.txt", "ok\r\n!"},
      {"arch/sub/noise.bin", RandomBytes(100000)},
  };
  for (const auto& [name, content] : files) dir.Write(name, content);
  ASSERT_EQ(testing::RunQuillock({"encrypt", "-r", "-k", "k", "arch"}, dir.Path()).status, 0);
  std::vector<std::string> encrypted;
  for (const auto& file : files) encrypted.push_back(dir.Read(file.first));

  const Outcome r =
      testing::RunQuillock({"decrypt", "-r", "-j", "1", "-k", "k", "arch"}, dir.Path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quillock: arch/sub/five.txt: cannot tell whether the password opens it: the file is "
            "too short to judge; left as it is (--force decrypts anyway)\n"
            "quillock: arch/sub/noise.bin: cannot tell whether the password opens it: what it "
            "gives looks random (a wrong password, or content that looks random anyway); left as "
            "it is (--force decrypts anyway)\n"
            "quillock: arch/tiny.txt: cannot tell whether the password opens it: the file is too "
            "short to judge; left as it is (--force decrypts anyway)\n"
            "quillock: left 3 files as they are, as the guard cannot tell whether the password "
            "opens them: 2 too short to judge, 1 whose output looks random (--force decrypts "
            "them)\n");
  EXPECT_EQ(dir.Read("arch/letter.txt"), files[0].second);
  for (size_t i = 1; i < files.size(); ++i) EXPECT_EQ(dir.Read(files[i].first), encrypted[i]);

  const Outcome forced =
      testing::RunQuillock({"decrypt", "-r", "-f", "-k", "k", "arch"}, dir.Path());
  EXPECT_EQ(forced.status, 0) << forced.err;
  for (const auto& [name, content] : files) EXPECT_EQ(dir.Read(name), content) << name;
}

// Text, pictures and source code: the kinds of file the guard is for must
// have a clear winner at every level, or the guard would protect nothing.
TEST(GuardCorpusCoverage, RealDataHasAClearWinnerAtEveryLevel) {
  for (const char* name : {"prose", "source_code", "png"}) {
    for (const Sample& s : Corpus()) {
      if (std::string(s.name) != name) continue;
      ScratchDirectory dir{ScratchDirectory::kStayHere};
      dir.Write("k", "Correct Horse\n");
      dir.Write("f", s.content);
      for (int level = 1; level <= 5; ++level) {
        dir.Write("f", s.content);
        ASSERT_EQ(testing::RunQuillock({"encrypt", "-l", std::to_string(level), "-k", "k", "f"},
                                       dir.Path())
                      .status,
                  0);
        const std::string body = dir.Read("f").substr(12, kSearchSample);
        const SeedSearch search =
            SearchSeeds(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()),
                        static_cast<uint8_t>(level), 2);
        EXPECT_TRUE(ClearWinner(search)) << name << " at level " << level;
      }
    }
  }
}

}  // namespace
}  // namespace quillock::cli
