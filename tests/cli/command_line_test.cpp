// The command-line mode through the real binary: arguments, password
// sources, exit statuses, messages, and what is on disk afterwards.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cipher/file_job.h"
#include "cipher/keystream.h"
#include "cli/cli_test_support.h"
#include "platform/dos_files.h"

namespace quillock::cli {
namespace {

namespace fs = std::filesystem;
using quillock::testing::ScratchDirectory;
using testing::HasHeader;
using testing::Lines;
using testing::Outcome;
using testing::RunQuillock;

// An empty part is found in any text, so the message in a case must not be empty or its check
// proves nothing.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each test gets a new fixture object and with it a scratch directory of its own. The child starts
// in that directory, so the plain names in the arguments and the names given to dir_ mean the same
// files.
class CommandLineTest : public ::testing::Test {
 protected:
  // With no input the child's standard input is a pipe closed at once: a read gives end of file,
  // not a wait. Input must stay short, since StartChild writes it all before anything is read
  // back.
  Outcome Quillock(const std::vector<std::string>& args, const std::string& input = "") {
    return RunQuillock(args, dir_.Path(), input);
  }
  // Encrypts or decrypts with the password in a file of its own.
  Outcome WithPassword(const std::string& command, const std::string& password,
                       std::vector<std::string> args) {
    // This replaces any pw.key already there and leaves the new one behind. A test that compares
    // snapshots around this call must already hold a pw.key with the same bytes; later steps may
    // also use the file.
    dir_.Write("pw.key", password + "\n");
    // The command and its password option go in front of the caller's words: {"--level", "2",
    // "a.txt"} with encrypt becomes encrypt --password-file pw.key --level 2 a.txt.
    args.insert(args.begin(), {command, "--password-file", "pw.key"});
    return Quillock(args);
  }
  ScratchDirectory dir_{ScratchDirectory::kStayHere};
};

// ---- versions, help, usage ----

TEST_F(CommandLineTest, VersionAndHelpCoverBothModes) {
  Outcome v = Quillock({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "quillock 4.01\n");
  Outcome h = Quillock({"--help"});
  EXPECT_EQ(h.status, 0);
  // The line break is part of the expected text, so wrapping the help differently fails here.
  EXPECT_TRUE(Contains(h.out, "Without\narguments it starts the full-screen program")) << h.out;
  for (const char* command : {"encrypt", "decrypt", "info", "recover"}) {
    Outcome c = Quillock({command, "--help"});
    EXPECT_EQ(c.status, 0);
    // Position 0 means the output starts with the usage line; a usage line further down, or none
    // at all, fails.
    EXPECT_EQ(c.out.find(std::string("usage: quillock ") + command), 0u) << c.out;
    EXPECT_EQ(c.err, "");
  }
}

// The words are handed over as they stand, command included, with no password option added. The
// message need only occur somewhere in standard error.
struct UsageCase {
  std::vector<std::string> args;
  std::string message;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of UsageCase.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) {
  for (const std::string& w : c.args) *os << w << ' ';
}

class UsageTest : public CommandLineTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, ExitsWithTwoAndChangesNothing) {
  // Both files exist, so a case fails for its wrong usage and not for a missing file. They are
  // written before the snapshot, which therefore covers them.
  dir_.Write("a.txt", "plain text\n");
  dir_.Write("pw.key", "secret\n");
  const auto before = dir_.Snapshot();
  const Outcome r = Quillock(GetParam().args);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, GetParam().message)) << r.err;
  // The text stops inside the quotes, so it fits a hint that names a command after the program as
  // well as one that does not.
  EXPECT_TRUE(Contains(r.err, "Try 'quillock")) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir_.Snapshot(), before);
}

// Levels 0 and 6 are the nearest values outside the accepted range of 1 to 5. In the --seed case
// the option is the last word, so nothing is left to be its value.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageTest,
    ::testing::Values(UsageCase{{"scramble", "a.txt"}, "unknown command 'scramble'"},
                      UsageCase{{"encrypt", "--shred", "a.txt"},
                                "unknown option '--shred' for encrypt"},
                      UsageCase{{"encrypt", "--level", "0", "--password-file", "pw.key", "a.txt"},
                                "level must be 1, 2, 3, 4 or 5"},
                      UsageCase{{"encrypt", "--level", "6", "--password-file", "pw.key", "a.txt"},
                                "level must be 1, 2, 3, 4 or 5"},
                      UsageCase{{"encrypt", "--password-file", "pw.key"}, "no file given"},
                      UsageCase{{"encrypt", "--password", "secret", "a.txt"},
                                "never taken from the command line"},
                      UsageCase{{"decrypt", "a.txt", "--seed"}, "needs a value"},
                      // Standard input is a pipe here: there is no terminal to ask on.
                      UsageCase{{"encrypt", "a.txt"}, "standard input is not a terminal"}));

// ---- round trips with the job the menus run ----

// The full-screen job without a screen, on the DOS name the file services
// give the file: its directory's DOS form and the name a search shows.
cipher::JobOutcome JobOnHostFile(const std::string& path, const std::string& password,
                                 cipher::Direction direction, uint8_t level = 1) {
  // The path is resolved while the old working directory still holds, so a relative path works;
  // links are followed and a missing file throws before anything has changed.
  const fs::path file = fs::canonical(path);
  const fs::path saved = fs::current_path();
  // The working directory belongs to the whole process. CurrentDirectory and the search by bare
  // file name both depend on it, so both must run before it is put back.
  fs::current_path(file.parent_path());
  const std::string directory = platform::CurrentDirectory();
  platform::SearchRec rec;
  const int found = platform::FindFirst(file.filename().string(), platform::kOrdinaryFiles, rec);
  // It is put back before the result is checked, so that a failed check does not leave later steps
  // in another directory.
  fs::current_path(saved);
  // An ASSERT would not compile here, as it returns without a value and this function returns an
  // outcome. After a failed check the job still runs, with whatever name the record holds.
  EXPECT_EQ(found, 0) << path << " has no DOS name";
  const std::string dosName = directory + "\\" + rec.name;
  cipher::JobRequest request;
  request.name = dosName;
  request.password = password;
  request.direction = direction;
  request.level = level;
  cipher::JobReporter silent;
  return cipher::FileJob(request, silent);
}

// The parameter is the encryption level. Both tests run once per level, one for each direction
// between the command line and the job.
class CommandLineRoundTrip : public CommandLineTest, public ::testing::WithParamInterface<int> {};

TEST_P(CommandLineRoundTrip, CommandLineEncryptionOpensInTheMenusJob) {
  const int level = GetParam();
  // The length grows with the level, from 1600 lines at level 1 to 4400 at level 5, so the levels
  // are tried on different file sizes.
  const std::string plain = Lines(900 + 700 * level);
  dir_.Write("Annual Report 2024.txt", plain);
  const Outcome r = WithPassword("encrypt", "Open Sesame",
                                 {"--level", std::to_string(level), "Annual Report 2024.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "") << "a successful run is silent";
  const std::string encrypted = dir_.Read("Annual Report 2024.txt");
  EXPECT_TRUE(HasHeader(encrypted, static_cast<char>('0' + level)));
  // The encrypted file is the 12 byte header and a body exactly as long as the plain text.
  EXPECT_EQ(encrypted.size(), plain.size() + 12);

  // The prompt upper-cases what is typed, so the job gets capitals.
  const cipher::JobOutcome outcome =
      JobOnHostFile(dir_ / "Annual Report 2024.txt", "OPEN SESAME", cipher::Direction::kDecrypt);
  // The request leaves the level at its default of 1, so a file encrypted at level 4 shows that
  // decryption goes by the level in the header: headerLevel must then be 4.
  EXPECT_EQ(outcome.end, cipher::JobEnd::Done);
  EXPECT_EQ(dir_.Read("Annual Report 2024.txt"), plain);
  EXPECT_EQ(outcome.headerLevel, level);
}

TEST_P(CommandLineRoundTrip, TheMenusJobsEncryptionOpensOnTheCommandLine) {
  const int level = GetParam();
  const std::string plain = Lines(5000 + level);
  dir_.Write("notes.txt", plain);
  ASSERT_EQ(JobOnHostFile(dir_ / "notes.txt", "PASS WORD", cipher::Direction::kEncrypt,
                          static_cast<uint8_t>(level))
                .end,
            cipher::JobEnd::Done);
  // This stops the test if the job left no proper header; otherwise the decryption below would
  // fail for a reason that has nothing to do with the password.
  ASSERT_TRUE(HasHeader(dir_.Read("notes.txt"), static_cast<char>('0' + level)));

  // From standard input, in small letters: the same password.
  const Outcome r = Quillock({"decrypt", "--password-file", "-", "notes.txt"}, "pass word\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir_.Read("notes.txt"), plain);
}

// The end of the range is not included: the levels are 1, 2, 3, 4 and 5.
INSTANTIATE_TEST_SUITE_P(Levels, CommandLineRoundTrip, ::testing::Range(1, 6));

// ---- password sources ----

TEST_F(CommandLineTest, PasswordFileLineEndsAndCaseDoNotMatterButSpacesDo) {
  const std::string plain = Lines(50);
  dir_.Write("a.txt", plain);
  // The password is " KEY ONE " with a space at each end: the carriage return and line feed are
  // dropped, the letters are made capitals, and the second line does not count.
  dir_.Write("dos.key", " Key One \r\nsecond line is ignored\n");
  ASSERT_EQ(Quillock({"encrypt", "--password-file", "dos.key", "a.txt"}).status, 0);
  // The encrypted bytes are kept for two uses: to show that the refused attempt changed nothing,
  // and to restore the file after the forced one has spoiled it.
  const std::string encrypted = dir_.Read("a.txt");

  // Without the spaces it is another password: refused, and with --force
  // decrypted to wrong bytes.
  EXPECT_EQ(Quillock({"decrypt", "--password-file", "-", "a.txt"}, "KEY ONE\n").status, 1);
  EXPECT_EQ(dir_.Read("a.txt"), encrypted);
  // With -f the wrong password counts as success, status 0, although the file now holds useless
  // bytes in place of the encrypted ones.
  ASSERT_EQ(Quillock({"decrypt", "-f", "--password-file", "-", "a.txt"}, "KEY ONE\n").status, 0);
  EXPECT_NE(dir_.Read("a.txt"), plain);
  // The forced run replaced the file, so the right password can only be tried on the saved copy.
  dir_.Write("a.txt", encrypted);
  // This input has no line end at all, which must give the same password as a line that has one.
  ASSERT_EQ(Quillock({"decrypt", "--password-file", "-", "a.txt"}, " KEY ONE ").status, 0);
  EXPECT_EQ(dir_.Read("a.txt"), plain);
}

struct BadPassword {
  // It becomes the last part of the test's name, so it may hold letters, digits and underscores
  // and must differ from the other cases.
  const char* name;
  std::string fileContent;  // what the password file holds
  std::string message;
};

void PrintTo(const BadPassword& c, std::ostream* os) {
  *os << c.name;
}

class BadPasswordTest : public CommandLineTest,
                        public ::testing::WithParamInterface<BadPassword> {};

TEST_P(BadPasswordTest, IsRefusedWithItsRuleAndNothingChanges) {
  dir_.Write("a.txt", "plain\n");
  // The password file is written directly, since WithPassword would add a line end and some cases
  // depend on having none or on the exact bytes.
  dir_.Write("pw.key", GetParam().fileContent);
  const auto before = dir_.Snapshot();
  const Outcome r = Quillock({"encrypt", "--password-file", "pw.key", "a.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, GetParam().message)) << r.err;
  EXPECT_TRUE(Contains(r.err, "password file pw.key")) << r.err;
  EXPECT_EQ(dir_.Snapshot(), before);
}

// Lengths are tried at 21, one past the limit, and far beyond it without a line end. Positions
// count from 1, so the tab after "sec" is character 4. The bytes C3 A9 are UTF-8 for U+00E9: 3 *
// 64 + 41 = 233. The single byte E9 is also 233 but not valid UTF-8, so it is reported by its
// code. In empty_line the password on the second line must not be picked up.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPasswordTest,
    ::testing::Values(BadPassword{"empty_file", "", "the password is empty"},
                      BadPassword{"empty_line", "\nsecret\n", "the password is empty"},
                      BadPassword{"too_long", std::string(21, 'x') + "\n", "longer than 20"},
                      BadPassword{"very_long", std::string(100000, 'x'), "longer than 20"},
                      BadPassword{"tab", "sec\tret\n",
                                  "character 4 of the password is a control character (code 9)"},
                      BadPassword{"utf8", "caf\xc3\xa9\n",
                                  "character 4 of the password is \"\xc3\xa9\" (U+00E9)"},
                      BadPassword{"latin1", "caf\xe9\n", "has code 233"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandLineTest, MissingPasswordFileIsNamed) {
  dir_.Write("a.txt", "plain\n");
  const auto before = dir_.Snapshot();
  // The second source is the test's own directory: it exists but cannot be read as a file, so it
  // has to be refused and named just like a missing one.
  for (const char* source : {"missing.key", "."}) {
    const Outcome r = Quillock({"encrypt", "--password-file", source, "a.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, std::string("password file ") + source)) << r.err;
    EXPECT_TRUE(Contains(r.err, "nothing done")) << r.err;
  }
  EXPECT_EQ(dir_.Snapshot(), before);
}

// ---- files that cannot be done ----

struct BadFile {
  // Like the names of the password cases it ends up in the test's name: letters, digits and
  // underscores, with no two alike.
  const char* name;
  std::vector<std::string> args;  // after "--password-file pw.key"
  std::string message;
};

void PrintTo(const BadFile& c, std::ostream* os) {
  *os << c.name;
}

// Every case runs among the same set of awkward files, so the snapshot also shows that the ones
// not named were left alone.
class BadFileTest : public CommandLineTest, public ::testing::WithParamInterface<BadFile> {
 protected:
  void SetUp() override {
    // These are the bytes WithPassword writes again during the test. With other content here the
    // snapshots would differ although the program had changed nothing.
    dir_.Write("pw.key", "secret\n");
    dir_.Write("plain.txt", "not encrypted at all\n");
    // Five bytes that begin like a header but end long before its 12 bytes are complete.
    dir_.Write("short.txt", "Quill");
    dir_.Write("locked.txt", "read-only\n");
    chmod((dir_ / "locked.txt").c_str(), 0444);
    fs::create_directory(dir_ / "folder");
    // A plain open for reading waits until someone opens the other end to write. Nobody does here,
    // so the program has to look at the kind of file before it opens it.
    mkfifo((dir_ / "pipe").c_str(), 0600);
  }
};

TEST_P(BadFileTest, IsNamedWithTheReasonAndLeftAlone) {
  const auto before = dir_.Snapshot();
  std::vector<std::string> args = GetParam().args;
  // The first word of a case is the command. It is taken out because WithPassword puts it in front
  // of the password option itself.
  const std::string command = args.front();
  args.erase(args.begin());
  const Outcome r = WithPassword(command, "secret", args);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, GetParam().message)) << r.err;
  auto after = dir_.Snapshot();
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFileTest,
    ::testing::Values(
        BadFile{"missing",
                {"encrypt", "nothere.txt"},
                "quillock: nothere.txt: No such file or directory"},
        BadFile{"directory", {"encrypt", "folder"}, "quillock: folder: Is a directory"},
        BadFile{"fifo", {"encrypt", "pipe"}, "quillock: pipe: not a regular file"},
        BadFile{"read_only", {"encrypt", "locked.txt"}, "quillock: locked.txt: read-only"},
        BadFile{
            "not_encrypted", {"decrypt", "plain.txt"}, "plain.txt: not encrypted; left as it is"},
        BadFile{"too_short", {"decrypt", "short.txt"}, "short.txt: not encrypted"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandLineTest, OneBadFileDoesNotStopTheOthers) {
  const std::string one = Lines(10, "one");
  const std::string two = Lines(20, "two");
  dir_.Write("one.txt", one);
  dir_.Write("two.txt", two);
  ASSERT_EQ(WithPassword("encrypt", "k", {"one.txt", "two.txt"}).status, 0);
  dir_.Write("plain.txt", "plain\n");

  // The two bad names stand between the good ones, so two.txt is decrypted only if the run goes on
  // after both failures. One failure is enough for status 1.
  const Outcome r =
      WithPassword("decrypt", "k", {"one.txt", "missing.txt", "plain.txt", "two.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "missing.txt: No such file or directory")) << r.err;
  EXPECT_TRUE(Contains(r.err, "plain.txt: not encrypted")) << r.err;
  EXPECT_EQ(dir_.Read("one.txt"), one);
  EXPECT_EQ(dir_.Read("two.txt"), two);
  EXPECT_EQ(dir_.Read("plain.txt"), "plain\n");
}

// DOS reads '*' and '?' as wildcards, but a host file may hold them: the
// result must still end up under the file's own name.
TEST_F(CommandLineTest, NamesWithWildcardCharactersKeepTheirName) {
  const std::string plain = Lines(12, "star");
  for (const char* name : {"star*.txt", "what?.txt"}) {
    SCOPED_TRACE(name);
    dir_.Write(name, plain);
    ASSERT_EQ(WithPassword("encrypt", "k", {name}).status, 0);
    // The header starts with these eight letters. Finding them under the odd name shows that the
    // result was not left under some other name.
    EXPECT_EQ(dir_.Read(name).substr(0, 8), "Quillock");
    ASSERT_EQ(WithPassword("decrypt", "k", {name}).status, 0);
    EXPECT_EQ(dir_.Read(name), plain);
  }
  EXPECT_FALSE(fs::exists(dir_ / "$$$$$$$$.$$$"));
}

// Each name among look-alikes a DOS name could confuse with it (another
// case, an alias, a backslash, a trailing point, wildcard characters, a path
// through "..") changes exactly the file the shell gave, and only that one.
TEST_F(CommandLineTest, ChangesExactlyTheFileNamedAmongLookAlikes) {
  // The name with a backslash is a single file in the top directory, while "a/b" is the file b in
  // the directory a. The host keeps both, though DOS would read them as the same path.
  const std::vector<std::string> files = {"report for the board.txt",
                                          "REPORT~1.TXT",
                                          "Report.TXT",
                                          "report.txt",
                                          "a\\b",
                                          "a/b",
                                          "notes",
                                          "notes.",
                                          "*.txt",
                                          "what?.txt",
                                          "a.txt"};
  struct Case {
    std::string named;    // as typed
    std::string changed;  // the file that must change
  };
  const std::vector<Case> cases = {
      {"report for the board.txt", "report for the board.txt"},
      {"REPORT~1.TXT", "REPORT~1.TXT"},
      {"Report.TXT", "Report.TXT"},
      {"report.txt", "report.txt"},
      {"a\\b", "a\\b"},
      {"notes.", "notes."},
      {"notes", "notes"},
      {"*.txt", "*.txt"},
      {"what?.txt", "what?.txt"},
      {"a/../a.txt", "a.txt"},
      {".//a/../what?.txt", "what?.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    // Each case gets a new directory in place of the fixture's, so that a file encrypted by one
    // case is not taken for a wrong change in the next.
    ScratchDirectory dir{ScratchDirectory::kStayHere};
    // The directory must exist for the file "a/b", and also for the names that go through "a/..",
    // which the host resolves step by step.
    fs::create_directories(dir / "a");
    // Each file's text holds its own name, so two files that changed places would be noticed as
    // well as one that was altered.
    for (const std::string& f : files) dir.Write(f, "the file " + f + "\n");
    dir.Write("pw.key", "k\n");
    // The "--" ends the options, so the name after it is taken as a file whatever it looks like.
    // The run is started directly because Quillock would use the fixture's directory.
    const Outcome r = RunQuillock({"encrypt", "-k", "pw.key", "--", c.named}, dir.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& f : files) {
      if (f == c.changed) {
        EXPECT_TRUE(HasHeader(dir.Read(f), '1')) << f;
      } else {
        EXPECT_EQ(dir.Read(f), "the file " + f + "\n") << f << " must stay as it is";
      }
    }
  }
}

TEST_F(CommandLineTest, AFileNamedTwiceIsDoneOnce) {
  const std::string plain = Lines(30);
  dir_.Write("a.txt", plain);
  // The target of a link is read from the directory that holds the link, so the bare name leads to
  // the file beside it.
  fs::create_symlink("a.txt", dir_ / "link.txt");
  const Outcome r = WithPassword("encrypt", "k", {"a.txt", "./a.txt", "link.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "./a.txt: the same file as a.txt; done once")) << r.err;
  // One encryption adds 12 bytes; encrypting once for each of the three names would add 36.
  EXPECT_EQ(dir_.Read("a.txt").size(), plain.size() + 12) << "encrypted once, not three times";
  ASSERT_EQ(WithPassword("decrypt", "k", {"a.txt"}).status, 0);
  EXPECT_EQ(dir_.Read("a.txt"), plain);
}

TEST_F(CommandLineTest, WorksOnLongNamesInOtherDirectoriesAndThroughLinks) {
  fs::create_directories(dir_ / "My Documents/Old Letters");
  const std::string letter = Lines(300, "Dear Sir");
  const std::string target = "My Documents/Old Letters/Letter to the bank (copy).txt";
  dir_.Write(target, letter);
  // Its alias would be LETTER~1.TXT but for this file, which must stay alone.
  dir_.Write("My Documents/Old Letters/LETTER~1.TXT", "a decoy with a DOS-looking name\n");
  fs::create_symlink("My Documents/Old Letters/Letter to the bank (copy).txt", dir_ / "shortcut");

  ASSERT_EQ(WithPassword("encrypt", "k", {dir_ / "shortcut"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "shortcut")) << "the link stays a link";
  EXPECT_TRUE(HasHeader(dir_.Read(target), '1'));
  EXPECT_EQ(dir_.Read("My Documents/Old Letters/LETTER~1.TXT"),
            "a decoy with a DOS-looking name\n");

  // The child starts in the letter's own directory, so the file is given by its bare name and
  // pw.key, left by the encryption above, lies two levels up.
  const Outcome r =
      RunQuillock({"decrypt", "--password-file", "../../pw.key", "Letter to the bank (copy).txt"},
                  dir_ / "My Documents/Old Letters");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir_.Read(target), letter);
  EXPECT_FALSE(dir_.Exists("My Documents/Old Letters/$$$$$$$$.$$$"));
}

TEST_F(CommandLineTest, ManyLongNamesOfOneDirectoryInOneRun) {
  // Files whose DOS names are aliases of one stem, replaced one after the
  // other: each job must still reach the file that was named.
  std::vector<std::string> names;
  for (int i = 1; i <= 6; ++i) {
    // The six names differ only near the end, beyond what a short DOS name can keep of them. Each
    // text carries its file's name and has its own length, so a mix-up would show.
    names.push_back("Quarterly report part " + std::to_string(i) + ".txt");
    dir_.Write(names.back(), Lines(100 * i, names.back()));
  }
  // All six go into a single run, so each job works in a directory that the jobs before it have
  // already changed.
  ASSERT_EQ(WithPassword("encrypt", "k", names).status, 0);
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(dir_.Read(names[i - 1]).size(), Lines(100 * i, names[i - 1]).size() + 12);
  }
  ASSERT_EQ(WithPassword("decrypt", "k", names).status, 0);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(dir_.Read(names[i - 1]), Lines(100 * i, names[i - 1]));
}

TEST_F(CommandLineTest, AnAlreadyEncryptedFileIsRefusedUnlessForced) {
  dir_.Write("a.txt", "text\n");
  ASSERT_EQ(WithPassword("encrypt", "k", {"a.txt"}).status, 0);
  const std::string once = dir_.Read("a.txt");
  // Asking for another level does not get round the refusal; the message gives level 1, which the
  // file has, not level 2, which was asked for.
  Outcome r = WithPassword("encrypt", "k", {"--level", "2", "a.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quillock: a.txt: already encrypted (level 1); left as it is (--force encrypts it "
            "once more)\n");
  EXPECT_EQ(dir_.Read("a.txt"), once);
  r = WithPassword("encrypt", "k", {"--level", "2", "--force", "a.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string twice = dir_.Read("a.txt");
  EXPECT_TRUE(HasHeader(twice, '2'));
  // The 5 bytes of "text" and its line end, plus two headers of 12: the second encryption treats
  // the first header as part of the body.
  EXPECT_EQ(twice.size(), 5u + 24);
}

// The password source is looked at before anything is said about a file:
// a refused password file is the one message.
TEST_F(CommandLineTest, ABadPasswordFileComesBeforeAnyMessageAboutTheFiles) {
  dir_.Write("a.txt", "text\n");
  // The file is encrypted first so that it would have earned a refusal of its own, as missing.txt
  // would. The exact match on standard error below shows that neither was mentioned.
  ASSERT_EQ(WithPassword("encrypt", "k", {"a.txt"}).status, 0);
  const auto before = dir_.Snapshot();
  const Outcome r = Quillock({"encrypt", "-k", "nothere.key", "a.txt", "missing.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "quillock: password file nothere.key: No such file or directory; nothing done\n");
  EXPECT_EQ(dir_.Snapshot(), before);
}

// ---- decrypt --seed, info, recover ----

TEST_F(CommandLineTest, DecryptsWithASeedInsteadOfAPassword) {
  const std::string plain = Lines(40);
  dir_.Write("a.txt", plain);
  ASSERT_EQ(WithPassword("encrypt", "Forgotten", {"--level", "4", "a.txt"}).status, 0);
  // The hash is taken from capitals because the command line turns the password into capitals
  // before using it; hashing "Forgotten" as typed would be hashing another string.
  const int32_t seed = cipher::PasswordHash("FORGOTTEN");
  const Outcome r = Quillock({"decrypt", "--seed", std::to_string(seed), "a.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir_.Read("a.txt"), plain);
}

TEST_F(CommandLineTest, InfoTellsLevelAndBodySize) {
  dir_.Write("plain.txt", "12345");
  // Level 7 lies outside what encrypt accepts, so the header is made by hand. The body is the 4
  // bytes after it.
  dir_.Write("odd.bin", quillock::testing::HeaderBytes('7') + "body");
  dir_.Write("enc.txt", Lines(7));
  ASSERT_EQ(WithPassword("encrypt", "k", {"--level", "5", "enc.txt"}).status, 0);
  // The file is made read-only after encryption: info must describe a file that encrypt would
  // refuse.
  chmod((dir_ / "enc.txt").c_str(), 0444);
  // The descriptions follow the order of the arguments and go to standard output. The missing file
  // goes to standard error and makes the status 1 without holding back the rest.
  const Outcome r = Quillock({"info", "plain.txt", "enc.txt", "odd.bin", "nothere"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "plain.txt: not encrypted, 5 bytes\n"
            "enc.txt: encrypted, level 5, body " +
                std::to_string(Lines(7).size()) +
                " bytes\n"
                "odd.bin: encrypted, level 7 (a level without transform: the body is stored "
                "as it is, and any password opens it), body 4 bytes\n");
  EXPECT_EQ(r.err, "quillock: nothere: No such file or directory\n");
}

TEST_F(CommandLineTest, RecoverFindsThePasswordAndWritesTheFile) {
  const std::string plain = Lines(200, "Quarterly figures");
  dir_.Write("old.txt", plain);
  ASSERT_EQ(WithPassword("encrypt", "rosebud", {"--level", "3", "old.txt"}).status, 0);
  const int32_t seed = cipher::PasswordHash("ROSEBUD");

  const Outcome r = Quillock({"recover", "old.txt", "--max", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "old.txt: encrypted at level 3")) << r.out;
  EXPECT_TRUE(Contains(r.out, "best: seed " + std::to_string(seed))) << r.out;
  EXPECT_EQ(dir_.Read("old.txt").size(), plain.size() + 12) << "nothing written without --write";

  // The password shown opens the file like the forgotten one.
  const size_t quote = r.out.find("password \"");
  ASSERT_NE(quote, std::string::npos) << r.out;
  // The text searched for, up to and including the opening quote, is 10 characters long, so this
  // is the first character of the password.
  const size_t start = quote + 10;
  const std::string shown = r.out.substr(start, r.out.find('"', start) - start);
  // The password shown need not be ROSEBUD. Decryption depends on the hash, as the --seed test
  // shows, so another word with the same hash opens the file too.
  EXPECT_EQ(cipher::PasswordHash(shown), seed);

  const Outcome w = Quillock({"recover", "--write", "old.txt"});
  ASSERT_EQ(w.status, 0) << w.err;
  EXPECT_TRUE(Contains(w.out, "old.txt: decrypted with seed " + std::to_string(seed))) << w.out;
  EXPECT_EQ(dir_.Read("old.txt"), plain);
}

TEST_F(CommandLineTest, RecoverRefusesToWriteWithoutAClearWinner) {
  // Two bytes of text are too little to tell a right seed from the many wrong ones, so --write has
  // nothing it may act on.
  dir_.Write("tiny.txt", "Hi");
  ASSERT_EQ(WithPassword("encrypt", "k", {"tiny.txt"}).status, 0);
  const auto before = dir_.Snapshot();
  const Outcome r = Quillock({"recover", "tiny.txt", "--write"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.out, "no candidate stands out")) << r.out;
  EXPECT_TRUE(Contains(r.err, "not written")) << r.err;
  EXPECT_EQ(dir_.Snapshot(), before);

  // The password file left by WithPassword serves as a plain file here.
  const Outcome n = Quillock({"recover", "pw.key"});
  EXPECT_EQ(n.status, 1);
  EXPECT_TRUE(Contains(n.err, "pw.key: not encrypted; nothing to recover")) << n.err;
}

// ---- ends in the middle ----

// A file step that fails is that file's failure: it is named with the host's
// reason, left whole, and the run goes on with the next file.
TEST_F(CommandLineTest, AFullDiskFailsTheFileWithItIntactAndTheRunGoesOn) {
  // The file must be well past the 256 KiB limit set below, while later.txt stays far under it;
  // that way one fails and the other succeeds in the same run.
  const std::string big = Lines(40000);  // about a megabyte
  dir_.Write("big.txt", big);
  dir_.Write("later.txt", "later\n");
  dir_.Write("pw.key", "k\n");
  // One file at a time: the failing job's temporary name is then the first.
  const Outcome r =
      RunQuillock({"encrypt", "-j", "1", "--password-file", "pw.key", "big.txt", "later.txt"},
                  dir_.Path(), "", [] {
                    // Writes past 256 KiB fail as on a full disk.
                    signal(SIGXFSZ, SIG_IGN);
                    // That is 262144 bytes, as soft and hard limit. The limit and the ignored
                    // signal both outlast exec. With the signal ignored, a write past the limit
                    // returns the error "File too large" instead of ending the program. Both are
                    // set in the child, so the test's own writes are not affected.
                    rlimit limit{256 * 1024, 256 * 1024};
                    setrlimit(RLIMIT_FSIZE, &limit);
                  });
  EXPECT_EQ(r.status, 1);
  // The temporary file is named beside the file as it was typed.
  EXPECT_EQ(r.err, "quillock: big.txt: cannot write $$$$$$$$.$$$: File too large; left as it is\n");
  EXPECT_EQ(dir_.Read("big.txt"), big);
  EXPECT_TRUE(HasHeader(dir_.Read("later.txt"), '1'));
  EXPECT_FALSE(dir_.Exists("$$$$$$$$.$$$"));
}

TEST_F(CommandLineTest, AnInterruptedRunLosesNoFile) {
  // Large enough that the job is still at work when the signal arrives.
  std::string big(24 << 20, '\0');
  // The bytes repeat every 256, and the shifted term moves them on by one for each 4096: the first
  // block starts with 0 and the second with 1, as 4096 * 7 is a multiple of 256. A lost or swapped
  // block would therefore not compare equal.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 12));
  dir_.Write("big.bin", big);
  dir_.Write("later.txt", "later\n");
  dir_.Write("pw.key", "k\n");
  // The child is started without being waited for, so the test can send a signal while it works.
  // FinishChild must still be called, to collect the output and the status.
  const testing::Child child = testing::StartQuillock(
      {"encrypt", "-j", "1", "--password-file", "pw.key", "big.bin", "later.txt"}, dir_.Path());
  // Wait (in short steps) until the job has made its temporary file.
  for (int i = 0; i < 10000 && !dir_.Exists("$$$$$$$$.$$$"); ++i) usleep(1000);
  // The pid still belongs to this child even if it has already ended, because it is not waited for
  // until FinishChild.
  kill(child.pid, SIGINT);
  const Outcome r = testing::FinishChild(child);
  EXPECT_FALSE(dir_.Exists("$$$$$$$$.$$$"));
  EXPECT_EQ(dir_.Read("later.txt"), "later\n");
  // The signal can come too late on a fast machine. That is not a failure, but the file must then
  // be complete.
  if (r.status == 0) {
    GTEST_LOG_(INFO) << "the job finished before the signal";
    EXPECT_EQ(dir_.Read("big.bin").size(), big.size() + 12);
    return;
  }
  // This is 130. StatusOf gives the same number for a child ended by the signal and for one that
  // exits with 130 itself, so the messages below are what show an orderly stop.
  EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
  EXPECT_TRUE(Contains(r.err, "quillock: big.bin: interrupted")) << r.err;
  EXPECT_TRUE(Contains(r.err, "1 more file not done")) << r.err;
  const std::string now = dir_.Read("big.bin");
  // Before the erasure the original stays; after it the job runs to its end.
  EXPECT_TRUE(now == big || (now.size() == big.size() + 12 && testing::HasHeader(now, '1')))
      << now.size();
}

// With several jobs at once a break stops every one of them in a safe place:
// each file is its original or its complete result, no temporary file is
// left, and the files never started are counted.
TEST_F(CommandLineTest, AnInterruptedParallelRunLosesNoFile) {
  std::string big(12 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + (i >> 11));
  // Three jobs share eight files, so at the break some files are normally at work and others not
  // yet begun. The names are added in the loop below.
  std::vector<std::string> args = {"encrypt", "-j", "3", "--password-file", "pw.key"};
  for (int i = 0; i < 8; ++i) {
    dir_.Write("big" + std::to_string(i), big);
    args.push_back("big" + std::to_string(i));
  }
  dir_.Write("pw.key", "k\n");
  const testing::Child child = testing::StartQuillock(args, dir_.Path());
  for (int i = 0; i < 10000 && !dir_.Exists("$$$$$$$$.$$$"); ++i) usleep(1000);
  kill(child.pid, SIGINT);
  const Outcome r = testing::FinishChild(child);
  size_t done = 0;
  for (int i = 0; i < 8; ++i) {
    const std::string now = dir_.Read("big" + std::to_string(i));
    // A result is judged by its length and header alone; any other content must be the untouched
    // original.
    const bool whole = now.size() == big.size() + 12 && HasHeader(now, '1');
    EXPECT_TRUE(now == big || whole) << i << ": " << now.size();
    done += whole ? 1 : 0;
  }
  for (const auto& entry : fs::directory_iterator(dir_.Path())) {
    // Several jobs at once need several temporary names, so the check goes by their common
    // beginning and not by the one name waited for above.
    EXPECT_FALSE(entry.path().filename().string().starts_with("$$$$")) << entry.path();
  }
  if (r.status == 0) {
    EXPECT_EQ(done, 8u);
    return;
  }
  EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
  // A run that reports the break must have left at least one file undone; with all eight complete
  // the status should have been 0.
  EXPECT_LT(done, 8u);
  // How many files remain depends on timing, so both the plural and the singular wording are
  // accepted.
  EXPECT_TRUE(Contains(r.err, "more files not done") || Contains(r.err, "more file not done"))
      << r.err;
}

// A break that arrives while the original is being erased takes effect only
// once the result bears the file's name; the report must then say that the
// file was done, not that it was interrupted and left as it was.
TEST_F(CommandLineTest, ABreakDuringTheErasureReportsTheFileAsDone) {
  std::string strace;
  for (const char* path : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
    if (access(path, X_OK) == 0) strace = path;
  // Without the tracer the signal cannot be placed at the exact step, so the test is skipped and
  // does not count as failed.
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  const std::string plain = Lines(2000);
  dir_.Write("first.txt", plain);
  dir_.Write("later.txt", "later\n");
  dir_.Write("pw.key", "k\n");
  // StartChild is used directly because the program to run is strace, which starts quillock
  // itself. The trace goes to /dev/null, so standard error holds the messages checked below and
  // not the trace.
  const Outcome r = testing::FinishChild(testing::StartChild(dir_.Path(), "", [&] {
    // The leak checker cannot stop the world under a tracer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The setting is added after any options already there, separated by a colon, so those are
    // kept. It is made in the child after the fork and does not reach the test's own environment.
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    // The run's first delete is the erasure removing the original; the
    // interrupt is sent right there.
    execl(strace.c_str(), "strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=unlink,unlinkat",
          "-e", "inject=unlink,unlinkat:signal=SIGINT:when=1", QUILLOCK_BINARY, "encrypt", "-j",
          "1", "--password-file", "pw.key", "first.txt", "later.txt", static_cast<char*>(nullptr));
  }));

  // strace ends the way the traced program ended, so quillock's own status comes through it.
  EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
  const std::string now = dir_.Read("first.txt");
  // The break came in the middle of replacing the file, and the replacement must still have been
  // finished: header, full body and no temporary file.
  EXPECT_EQ(now.size(), plain.size() + 12);
  EXPECT_TRUE(HasHeader(now, '1'));
  EXPECT_FALSE(dir_.Exists("$$$$$$$$.$$$"));
  EXPECT_EQ(dir_.Read("later.txt"), "later\n");
  // Both checks are needed: a report that called the file done and interrupted at once would pass
  // the second alone.
  EXPECT_FALSE(Contains(r.err, "first.txt: interrupted")) << r.err;
  EXPECT_TRUE(Contains(r.err, "quillock: first.txt: done")) << r.err;
  EXPECT_TRUE(Contains(r.err, "1 more file not done")) << r.err;
}

}  // namespace
}  // namespace quillock::cli
