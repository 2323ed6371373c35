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

// Checks what the program writes to standard output, for a named file with -c and for standard
// input with -. The fixture encrypts two files at level 3 and keeps their plain text in memory, so
// a test can compare output with the original. Most checks follow one pattern: take a snapshot or
// read a file, run the program, then compare status, both output streams and the disk. Refusals
// must leave standard output empty, and the guard against undecidable input must give way to
// --force.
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
    // From here on the disk holds the encrypted forms, while one_ and two_ keep the plain text. If
    // this step fails, the test body does not run.
    ASSERT_EQ(Quillock({"encrypt", "-l", "3", "-k", "pw.key", "one.txt", "two.txt"}).status, 0);
  }
  Outcome Quillock(const std::vector<std::string>& args, const std::string& input = "") {
    return testing::RunQuillock(args, dir_.Path(), input);
  }
  ScratchDirectory dir_{ScratchDirectory::kStayHere};
  const std::string one_ = Lines(3000, "first file");  // several of the stream's pieces
  const std::string two_ = Lines(20, "second file");
};

TEST_F(StreamTest, DecryptToStandardOutputLeavesTheFileAsItIs) {
  const auto before = dir_.Snapshot();
  const Outcome r = Quillock({"decrypt", "-c", "-k", "pw.key", "one.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, one_);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir_.Snapshot(), before);
}

// Appended to its own input, the output would be read back and encrypted
// again until the disk is full; so nothing is written at all. The shell's
// file size limit ends such a run early.
TEST_F(StreamTest, OutputIntoItsOwnInputIsRefusedBeforeAByteIsWritten) {
  dir_.Write("big.txt", Lines(60000, "big file"));  // above a megabyte
  ASSERT_EQ(Quillock({"encrypt", "-k", "pw.key", "big.txt"}).status, 0);
  dir_.Write("plain.txt", two_);
  dir_.Write("plainbig.txt", Lines(60000, "big file"));
  // The redirections use >> or 1<> because a plain > would empty the file before the program
  // starts. With 1<> the file is opened for reading and writing from its beginning, without append
  // mode, so the check must not depend on appending. The last field is the name the message uses:
  // the file's own name with -c, "standard input" where the shell opened the input with <.
  const struct {
    const char* line;  // after the program's name
    const char* file;
    const char* named;
  } cases[] = {
      {"encrypt -k pw.key -c plain.txt >> plain.txt", "plain.txt", "plain.txt"},
      {"encrypt -k pw.key -c plainbig.txt >> plainbig.txt", "plainbig.txt", "plainbig.txt"},
      {"encrypt -k pw.key - < plainbig.txt >> plainbig.txt", "plainbig.txt", "standard input"},
      {"decrypt -k pw.key -c two.txt >> two.txt", "two.txt", "two.txt"},
      {"decrypt -k pw.key -c big.txt >> big.txt", "big.txt", "big.txt"},
      {"decrypt -k pw.key - < big.txt >> big.txt", "big.txt", "standard input"},
      {"decrypt -k pw.key -c one.txt 1<> one.txt", "one.txt", "one.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string before = dir_.Read(c.file);
    // The limit counts blocks, whose size depends on the shell: 40000 blocks of 512 bytes are
    // 20,480,000 bytes, of 1024 bytes twice that. The quotes keep a program path with spaces in
    // one piece.
    const Outcome r = testing::RunProgramInShell(
        std::string("ulimit -f 40000; '") + QUILLOCK_BINARY + "' " + c.line, dir_.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("quillock: ") + c.named +
                         ": standard output is the input file; nothing written\n");
    EXPECT_EQ(dir_.Read(c.file), before);
  }
}

TEST_F(StreamTest, SeveralFilesToStandardOutputAreAUsageError) {
  const auto before = dir_.Snapshot();
  // The second set names a single operand, but with -r it is a directory, and it is refused in the
  // same way. The first element spells out its type so that the braces form a list of argument
  // vectors.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"decrypt", "-c", "-k", "pw.key", "one.txt", "two.txt"},
        std::vector<std::string>{"decrypt", "-r", "-c", "-k", "pw.key", "."}}) {
    const Outcome r = Quillock(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "decrypt --stdout takes one file")) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(dir_.Snapshot(), before);
}

TEST_F(StreamTest, EncryptToStandardOutputGivesWhatEncryptingInPlaceGives) {
  dir_.Write("plain.txt", one_);
  const auto before = dir_.Snapshot();
  const Outcome r = Quillock({"encrypt", "-c", "-l", "3", "-k", "pw.key", "plain.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir_.Snapshot(), before);
  // one.txt was made in SetUp from the same text, password and level under another name, so
  // equality also shows that the file's name does not enter the output.
  EXPECT_EQ(r.out, dir_.Read("one.txt")) << "the same bytes as the file encrypted in place";
}

// Both ways at every level, on an input of several of the stream's pieces
// and of the job's chunks: the stream and the job give the same bytes.
TEST_F(StreamTest, TheStreamAndTheJobAgreeAtEveryLevelBothWays) {
  const std::string plain = Lines(40000, "every level");
  for (const char* level : {"1", "2", "3", "4", "5"}) {
    SCOPED_TRACE(level);
    // Written afresh for each level. The streamed run has to come before the run in place, which
    // replaces the plain text it reads.
    dir_.Write("level.txt", plain);
    const Outcome streamed = Quillock({"encrypt", "-c", "-l", level, "-k", "pw.key", "level.txt"});
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    ASSERT_EQ(Quillock({"encrypt", "-l", level, "-k", "pw.key", "level.txt"}).status, 0);
    const std::string inPlace = dir_.Read("level.txt");
    EXPECT_EQ(streamed.out, inPlace);
    // The encrypted bytes are kept under a second name, because decrypting level.txt in place uses
    // them up and both ways must start from the same input.
    dir_.Write("copy.txt", inPlace);
    const Outcome back = Quillock({"decrypt", "-c", "-k", "pw.key", "copy.txt"});
    ASSERT_EQ(back.status, 0) << back.err;
    ASSERT_EQ(Quillock({"decrypt", "-k", "pw.key", "level.txt"}).status, 0);
    EXPECT_EQ(back.out, dir_.Read("level.txt"));
    // Agreement between the two ways is not enough, since both could be wrong alike; this ties
    // them to the original text.
    EXPECT_EQ(back.out, plain);
  }
}

TEST_F(StreamTest, TheFilterRunsBothWays) {
  const Outcome enc = Quillock({"encrypt", "-l", "5", "-k", "pw.key", "-"}, two_);
  ASSERT_EQ(enc.status, 0) << enc.err;
  // Without -c the result still goes to standard output, as - names no file to replace. The header
  // must carry the digit of the level asked for.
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
  // A pipeline's status is normally that of its last command, here wc, so the byte count is what
  // shows that the decryption delivered everything. stoul skips blanks that wc may put before the
  // number and stops at the newline.
  EXPECT_EQ(std::stoul(r.out), one_.size());
  EXPECT_EQ(dir_.Snapshot(), before);
}

struct StreamRefusal {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  int status;
  // A part that standard error must contain, not its whole text.
  std::string message;
};

// GoogleTest finds this by argument type and prints the case's name in failure messages instead of
// the struct's raw bytes.
void PrintTo(const StreamRefusal& c, std::ostream* os) {
  *os << c.name;
}

// StreamTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class StreamRefusalTest : public StreamTest, public ::testing::WithParamInterface<StreamRefusal> {};

TEST_P(StreamRefusalTest, WritesNothing) {
  const auto before = dir_.Snapshot();
  const Outcome r = Quillock(GetParam().args, GetParam().input);
  EXPECT_EQ(r.status, GetParam().status);
  EXPECT_TRUE(Contains(r.err, GetParam().message)) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir_.Snapshot(), before);
}

// Status 1 stands for an input that was refused or could not be read, 2 for a command line that
// cannot work. The names become parts of test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamRefusalTest,
    ::testing::Values(
        StreamRefusal{"wrong_password",
                      {"decrypt", "-c", "-k", "wrong.key", "one.txt"},
                      "",
                      1,
                      "quillock: one.txt: cannot tell whether the password opens it: what it "
                      "gives looks random (a wrong password, or content that looks random "
                      "anyway); left as it is (--force decrypts anyway)"},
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

// Output that shows nothing, from a body too short to judge or content that
// is random anyway: nothing is written unless --force.
TEST_F(StreamTest, AnInputTheGuardCannotJudgeWritesNothingUnlessForced) {
  std::string noise(3000, '\0');
  // A fixed seed gives the same bytes on each run. The arithmetic wraps at 32 bits, which is well
  // defined for an unsigned type.
  uint32_t x = 12345;
  for (char& c : noise) {
    x = x * 1103515245 + 12345;
    // The low bits of such a generator repeat after short periods, so higher ones are taken: the
    // shift leaves nine bits and the cast keeps the lower eight. The first step gives x =
    // 3554416254; shifted by 23 that is 423, and its low byte is 167.
    c = static_cast<char>(x >> 23);
  }
  const struct {
    const char* name;
    std::string content;
    const char* reason;
  } cases[] = {
      {"short.txt", "Hi!\n", "the file is too short to judge"},
      {"noise.bin", noise,
       "what it gives looks random (a wrong password, or content that looks random anyway)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write(c.name, c.content);
    ASSERT_EQ(Quillock({"encrypt", "-k", "pw.key", c.name}).status, 0);
    // Serves twice: as the filter's input, and at the end to show that neither the refusals nor
    // the forced run changed the file.
    const std::string encrypted = dir_.Read(c.name);
    const std::string why = std::string("cannot tell whether the password opens it: ") + c.reason;

    const Outcome file = Quillock({"decrypt", "-c", "-k", "pw.key", c.name});
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.out, "");
    EXPECT_EQ(file.err, "quillock: " + std::string(c.name) + ": " + why +
                            "; left as it is (--force decrypts anyway)\n");
    // The same doubt through the filter ends in "nothing written" instead of "left as it is", as
    // there is no file to leave.
    const Outcome input = Quillock({"decrypt", "-k", "pw.key", "-"}, encrypted);
    EXPECT_EQ(input.status, 1);
    EXPECT_EQ(input.out, "");
    EXPECT_EQ(input.err,
              "quillock: standard input: " + why + "; nothing written (--force decrypts anyway)\n");

    const Outcome forced = Quillock({"decrypt", "-c", "-f", "-k", "pw.key", c.name});
    EXPECT_EQ(forced.status, 0) << forced.err;
    // The password was right all along, so forcing gives back the exact content: the refusal came
    // from doubt, not from a failed decryption.
    EXPECT_EQ(forced.out, c.content);
    EXPECT_EQ(dir_.Read(c.name), encrypted);
  }
}

TEST_F(StreamTest, AWrongPasswordOnStandardInputWritesNothing) {
  const Outcome r = Quillock({"decrypt", "-k", "wrong.key", "-"}, dir_.Read("one.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The table above checks a wrong password for a named file; here the whole message is compared,
  // with the ending used for standard input.
  EXPECT_EQ(r.err,
            "quillock: standard input: cannot tell whether the password opens it: what it gives "
            "looks random (a wrong password, or content that looks random anyway); nothing "
            "written (--force decrypts anyway)\n");
}

}  // namespace
}  // namespace quillock::cli
