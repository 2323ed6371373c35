// Reading a file without changing it (-c) and the filter (-): the results go
// to standard output, and nothing on the disk changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_test_support.h"

namespace quillock::cli {
namespace {

using quillock::testing::ScratchDirectory;
using testing::HasHeader;
using testing::Lines;
using testing::Outcome;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("pw.key", "secret\n");
    dir_.Write("wrong.key", "other\n");
    dir_.Write("one.txt", one_);
    dir_.Write("two.txt", two_);
    ASSERT_EQ(Quillock({"encrypt", "-l", "3", "-k", "pw.key", "one.txt", "two.txt"}).status, 0);
  }
  Outcome Quillock(const std::vector<std::string>& args, const std::string& input = "") {
    return testing::RunQuillock(args, dir_.Path(), input);
  }
  ScratchDirectory dir_{ScratchDirectory::kStayHere};
  const std::string one_ = Lines(3000, "first file");  // several of the stream's pieces
  const std::string two_ = Lines(20, "second file");
};

TEST_F(StreamTest, DecryptToStandardOutputLeavesTheFilesAsTheyAre) {
  const auto before = dir_.Snapshot();
  const Outcome r = Quillock({"decrypt", "-c", "-k", "pw.key", "one.txt", "two.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, one_ + two_) << "in the order named";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir_.Snapshot(), before);
}

TEST_F(StreamTest, EncryptToStandardOutputGivesWhatEncryptingInPlaceGives) {
  dir_.Write("plain.txt", one_);
  const auto before = dir_.Snapshot();
  const Outcome r = Quillock({"encrypt", "-c", "-l", "3", "-k", "pw.key", "plain.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir_.Snapshot(), before);
  EXPECT_EQ(r.out, dir_.Read("one.txt")) << "the same bytes as the file encrypted in place";
}

TEST_F(StreamTest, TheFilterRunsBothWays) {
  const Outcome enc = Quillock({"encrypt", "-l", "5", "-k", "pw.key", "-"}, two_);
  ASSERT_EQ(enc.status, 0) << enc.err;
  EXPECT_TRUE(HasHeader(enc.out, '5'));
  const Outcome dec = Quillock({"decrypt", "-k", "pw.key", "-"}, enc.out);
  ASSERT_EQ(dec.status, 0) << dec.err;
  EXPECT_EQ(dec.out, two_);
}

// The migration the filter is for: the old file decrypted straight into
// another tool, here through a shell pipe.
TEST_F(StreamTest, MigratesThroughAPipe) {
  const auto before = dir_.Snapshot();
  const Outcome r = testing::RunProgramInShell(
      std::string("'") + QUILLOCK_BINARY + "' decrypt -k pw.key - < one.txt | wc -c", dir_.Path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::stoul(r.out), one_.size());
  EXPECT_EQ(dir_.Snapshot(), before);
}

struct StreamRefusal {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string message;
};

void PrintTo(const StreamRefusal& c, std::ostream* os) {
  *os << c.name;
}

class StreamRefusalTest : public StreamTest, public ::testing::WithParamInterface<StreamRefusal> {};

TEST_P(StreamRefusalTest, WritesNothing) {
  const auto before = dir_.Snapshot();
  const Outcome r = Quillock(GetParam().args, GetParam().input);
  EXPECT_EQ(r.status, GetParam().status);
  EXPECT_TRUE(Contains(r.err, GetParam().message)) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir_.Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamRefusalTest,
    ::testing::Values(
        StreamRefusal{"wrong_password",
                      {"decrypt", "-c", "-k", "wrong.key", "one.txt"},
                      "",
                      1,
                      "quillock: one.txt: the password does not seem to open it; left as it is "
                      "(--force decrypts anyway)"},
        StreamRefusal{"not_encrypted_input",
                      {"decrypt", "-k", "pw.key", "-"},
                      "plain words\n",
                      1,
                      "quillock: standard input: not encrypted"},
        StreamRefusal{"already_encrypted_input",
                      {"encrypt", "-c", "-k", "pw.key", "one.txt"},
                      "",
                      1,
                      "quillock: one.txt: already encrypted (level 3); left as it is (--force "
                      "encrypts it once more)"},
        StreamRefusal{"missing_file",
                      {"decrypt", "-c", "-k", "pw.key", "nothere"},
                      "",
                      1,
                      "quillock: nothere: No such file or directory"},
        StreamRefusal{"no_password_source_for_the_filter",
                      {"decrypt", "-"},
                      "",
                      2,
                      "standard input carries the data"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamTest, AWrongPasswordOnStandardInputWritesNothing) {
  const Outcome r = Quillock({"decrypt", "-k", "wrong.key", "-"}, dir_.Read("one.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "quillock: standard input: the password does not seem to open it; nothing written "
            "(--force decrypts anyway)\n");
}

}  // namespace
}  // namespace quillock::cli
