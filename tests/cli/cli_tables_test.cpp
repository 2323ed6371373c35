// The command line through the real binary, as tables: every way of writing
// the options, and every exit status (signals too).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_test_support.h"

namespace quillock::cli {
namespace {

namespace fs = std::filesystem;
using quillock::testing::ScratchDirectory;
using testing::HasHeader;
using testing::Lines;
using testing::Outcome;

// Runs the real program over tables of command lines and checks the exit status, the messages and
// what the files hold afterwards. CliFiles gives each case a fresh scratch directory with known
// contents, and the parameterized fixtures combine it with GoogleTest's parameter support. For
// option forms, StateOf reduces a file to one character that the table can name; the status table
// looks at exit codes and error text. The signal cases start the program without waiting for it,
// hold it at a fifo, send the signal and then collect the result.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The files every case starts from: plain ones, one encrypted at level 2
// with the password in pw.key, a small tree, and a file whose name looks
// like an option.
class CliFiles {
 public:
  CliFiles() {
    dir_.Write("pw.key", "secret\n");
    dir_.Write("wrong.key", "not the one\n");
    // Each text contains its file's name, so one file's content cannot pass for another's. The
    // nested names need their directories first; for a.txt the parent path is empty and nothing is
    // created.
    for (const char* name : {"a.txt", "b.txt", "-x", "dir/c.txt", "dir/sub/d.txt"}) {
      if (fs::path(name).has_parent_path())
        fs::create_directories(dir_ / fs::path(name).parent_path().string());
      dir_.Write(name, Plain(name));
    }
    dir_.Write("enc.txt", Plain("enc.txt"));
    const Outcome r = testing::RunQuillock(
        {"encrypt", "--level", "2", "--password-file", "pw.key", "enc.txt"}, dir_.Path());
    // An EXPECT, because ASSERT macros return from the function and so do not compile in a
    // constructor. A failure here is reported, but the test still goes on.
    EXPECT_EQ(r.status, 0) << r.err;
  }

  // Static, so that a table can use a file's expected text without building a fixture.
  static std::string Plain(const std::string& name) { return Lines(300, "Plain text of " + name); }

  // '0' when the file holds its plain text, the level digit when it holds
  // that text encrypted once, '?' otherwise.
  char StateOf(const std::string& name) const {
    const std::string content = dir_.Read(name);
    if (content == Plain(name)) return '0';
    // One encryption makes the text 12 bytes longer, and the level digit sits at index 9. The
    // length is compared first, which guarantees that index 9 exists. HasHeader is given the
    // file's own digit, so any level it accepts will do, and the caller compares the digit:
    // enc.txt starts out as '2'. The body is not decrypted here; the answer rests on length and
    // header.
    if (content.size() == Plain(name).size() + 12 && HasHeader(content, content[9])) {
      return content[9];
    }
    return '?';
  }

  ScratchDirectory dir_{ScratchDirectory::kStayHere};
};

// ---- option forms ----

struct FormCase {
  const char* name;
  std::vector<std::string> args;
  // Files left out of this map are not checked. The defaults here and below let a case stop after
  // the last field it needs.
  std::map<std::string, char> states = {};  // what the files hold afterwards
  std::string outPart = {};                 // standard output holds this ("" : is empty)
  std::string errPart = {};                 // standard error holds this ("" : is empty)
  std::string inputFile = {};               // standard input is this file's content
};

// Makes GoogleTest print the case's name when a test fails, not the bytes of the struct.
void PrintTo(const FormCase& c, std::ostream* os) {
  *os << c.name;
}

// CliFiles is a plain class and not a test, so it can be added beside TestWithParam. Its
// constructor runs anew for each parameter, and no case sees files changed by another.
class OptionFormsTest : public ::testing::TestWithParam<FormCase>, public CliFiles {};

TEST_P(OptionFormsTest, DoWhatTheySay) {
  const FormCase& c = GetParam();
  // An empty name must not reach Read; the program then gets empty input.
  const std::string input = c.inputFile.empty() ? "" : dir_.Read(c.inputFile);
  const Outcome r = testing::RunQuillock(c.args, dir_.Path(), input);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const auto& [file, state] : c.states) EXPECT_EQ(StateOf(file), state) << file;
  // An empty field is a demand for silence, not a field left unchecked: quiet_hides_the_summary
  // relies on this to prove that nothing is printed.
  if (c.outPart.empty()) {
    EXPECT_EQ(r.out, "");
  } else {
    // The output may be a whole decrypted file, so the failure message shows just its first 200
    // characters.
    EXPECT_TRUE(Contains(r.out, c.outPart)) << r.out.substr(0, 200);
  }
  if (c.errPart.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_TRUE(Contains(r.err, c.errPart)) << r.err;
  }
}

const std::string kEncPlain = CliFiles::Plain("enc.txt");

// Where no level is given, the expected state is '1', the default. In combined_with_value, -rl2
// means -r and -l 2, and a.txt stays '0' because it lies outside the directory walked.
// summary_without_quiet counts 2 files because dir holds c.txt and sub/d.txt, both plain; the
// status is still 0, since files met on a walk are passed over. long_abbreviated relies on --lev
// and --for each being enough to pick one option. dash_is_a_filter has to spell out its empty
// errPart to reach the field after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionFormsTest,
    ::testing::Values(
        FormCase{"level_short",
                 {"encrypt", "-l", "3", "-k", "pw.key", "a.txt"},
                 {{"a.txt", '3'}, {"b.txt", '0'}}},
        FormCase{"level_glued", {"encrypt", "-l3", "-kpw.key", "a.txt"}, {{"a.txt", '3'}}},
        FormCase{"level_long_equals",
                 {"encrypt", "--level=4", "--password-file=pw.key", "a.txt"},
                 {{"a.txt", '4'}}},
        FormCase{"long_abbreviated",
                 {"encrypt", "--lev", "5", "--for", "--password-file", "pw.key", "a.txt"},
                 {{"a.txt", '5'}}},
        FormCase{"options_after_files",
                 {"encrypt", "a.txt", "b.txt", "-l", "2", "-k", "pw.key"},
                 {{"a.txt", '2'}, {"b.txt", '2'}}},
        FormCase{"combined_with_value",
                 {"encrypt", "-rl2", "-k", "pw.key", "dir"},
                 {{"dir/c.txt", '2'}, {"dir/sub/d.txt", '2'}, {"a.txt", '0'}}},
        FormCase{"combined_force", {"decrypt", "-fk", "pw.key", "enc.txt"}, {{"enc.txt", '0'}}},
        FormCase{
            "double_dash_ends_options", {"encrypt", "-k", "pw.key", "--", "-x"}, {{"-x", '1'}}},
        FormCase{"quiet_hides_the_summary",
                 {"decrypt", "-q", "-r", "-k", "pw.key", "dir", "enc.txt"},
                 {{"enc.txt", '0'}, {"dir/c.txt", '0'}}},
        FormCase{"summary_without_quiet",
                 {"decrypt", "-r", "-k", "pw.key", "dir", "enc.txt"},
                 {{"enc.txt", '0'}},
                 "",
                 "quillock: passed over 2 files that are not encrypted"},
        FormCase{"verbose_short",
                 {"encrypt", "-v", "-k", "pw.key", "a.txt", "b.txt"},
                 {{"a.txt", '1'}},
                 "",
                 "quillock: a.txt: encrypted, level 1\nquillock: b.txt: encrypted, level 1\n"},
        FormCase{"verbose_long",
                 {"decrypt", "--verbose", "-k", "pw.key", "enc.txt"},
                 {{"enc.txt", '0'}},
                 "",
                 "quillock: enc.txt: decrypted, level 2"},
        FormCase{"version_short", {"-V"}, {}, "quillock 4.01\n"},
        FormCase{"version_of_a_command", {"encrypt", "-V"}, {}, "quillock 4.01\n"},
        FormCase{"help_short", {"decrypt", "-h"}, {}, "usage: quillock decrypt"},
        FormCase{"help_after_a_bad_option",
                 {"decrypt", "--bogus", "--help"},
                 {},
                 "usage: quillock decrypt"},
        FormCase{"stdout_short",
                 {"decrypt", "-c", "-k", "pw.key", "enc.txt"},
                 {{"enc.txt", '2'}},
                 kEncPlain},
        FormCase{"stdout_long",
                 {"decrypt", "--stdout", "--password-file=pw.key", "enc.txt"},
                 {{"enc.txt", '2'}},
                 kEncPlain},
        FormCase{"dash_is_a_filter",
                 {"decrypt", "-k", "pw.key", "-"},
                 {{"enc.txt", '2'}},
                 kEncPlain,
                 "",
                 "enc.txt"},
        FormCase{"jobs_short",
                 {"encrypt", "-j", "2", "-k", "pw.key", "a.txt", "b.txt"},
                 {{"a.txt", '1'}, {"b.txt", '1'}}},
        FormCase{"jobs_long_equals",
                 {"encrypt", "--jobs=1", "-k", "pw.key", "a.txt", "b.txt"},
                 {{"a.txt", '1'}, {"b.txt", '1'}}},
        FormCase{"check_short",
                 {"check", "-k", "pw.key", "enc.txt"},
                 {{"enc.txt", '2'}},
                 "enc.txt: the password opens it\n"},
        FormCase{"info_recursive", {"info", "-r", "dir"}, {}, "dir/sub/d.txt: not encrypted"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- exit statuses ----

struct StatusCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  // Unlike in FormCase, an empty part accepts any error text, since every string contains the
  // empty one.
  std::string errPart;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.name;
}

class ExitStatusTest : public ::testing::TestWithParam<StatusCase>, public CliFiles {};

TEST_P(ExitStatusTest, TellsWhatHappened) {
  const StatusCase& c = GetParam();
  const Outcome r = testing::RunQuillock(c.args, dir_.Path());
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_TRUE(Contains(r.err, c.errPart)) << r.err;
  // A status above 0 names each problem on one line of its own, prefixed.
  if (c.status == 1) {
    // Walks standard error line by line; the prefix is 10 characters long, and an empty line fails
    // as well. For "quillock: x\n", 12 bytes, the newline is at 11, start becomes 12 and the loop
    // ends. A last line without a newline sets start to the size, so the loop ends there too.
    // Usage errors, status 2, are not held to this form.
    for (size_t start = 0; start < r.err.size();) {
      const size_t end = r.err.find('\n', start);
      EXPECT_EQ(r.err.compare(start, 10, "quillock: "), 0) << r.err;
      start = end == std::string::npos ? r.err.size() : end + 1;
    }
  }
}

// A plain file named on the command line gives status 1 here, while the same kind of file met by
// -r in the option table leaves the status at 0. One bad file is enough for 1, even when another
// in the same run succeeds, as in one_missing. Status 2 marks command lines refused as such: an
// unknown option, no file, or no usable source for the password.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatusTest,
    ::testing::Values(
        StatusCase{"all_good", {"encrypt", "-k", "pw.key", "a.txt", "b.txt"}, 0, ""},
        StatusCase{"one_missing",
                   {"encrypt", "-k", "pw.key", "a.txt", "nothere.txt"},
                   1,
                   "quillock: nothere.txt: No such file or directory"},
        StatusCase{"a_directory_without_recursive",
                   {"encrypt", "-k", "pw.key", "dir"},
                   1,
                   "quillock: dir: Is a directory (--recursive walks it)"},
        StatusCase{"already_encrypted",
                   {"encrypt", "-k", "pw.key", "enc.txt"},
                   1,
                   "quillock: enc.txt: already encrypted (level 2); left as it is (--force "
                   "encrypts it once more)"},
        StatusCase{"not_encrypted",
                   {"decrypt", "-k", "pw.key", "a.txt"},
                   1,
                   "quillock: a.txt: not encrypted; left as it is"},
        StatusCase{"wrong_password",
                   {"decrypt", "-k", "wrong.key", "enc.txt"},
                   1,
                   "quillock: enc.txt: cannot tell whether the password opens it: what it gives "
                   "looks random (a wrong password, or content that looks random anyway); left "
                   "as it is (--force decrypts anyway)"},
        StatusCase{"check_right", {"check", "-k", "pw.key", "enc.txt"}, 0, ""},
        StatusCase{"check_wrong", {"check", "-k", "wrong.key", "enc.txt"}, 1, ""},
        StatusCase{"bad_password_file",
                   {"encrypt", "-k", "nothere.key", "a.txt"},
                   1,
                   "quillock: password file nothere.key: No such file or directory; nothing done"},
        StatusCase{"usage_unknown_option", {"encrypt", "--bogus", "a.txt"}, 2, "unknown option"},
        StatusCase{"usage_no_file", {"decrypt", "-k", "pw.key"}, 2, "no file given"},
        StatusCase{"usage_no_password_source",
                   {"encrypt", "a.txt"},
                   2,
                   "standard input is not a terminal"},
        StatusCase{"usage_password_and_data_on_standard_input",
                   {"decrypt", "-k", "-", "-"},
                   2,
                   "the data comes from standard input, so the password cannot"}),
    [](const auto& info) { return std::string(info.param.name); });

// A break ends the program with 128 + the signal's number, as a shell
// reports a program its signal killed, and changes nothing. The program is
// caught waiting for its password file, a fifo nobody has written to yet.
struct SignalCase {
  const char* name;
  int signal;
  // Written out in the table instead of computed from the signal, so the numbers callers rely on
  // are stated in full.
  int status;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class SignalStatusTest : public ::testing::TestWithParam<SignalCase>, public CliFiles {};

TEST_P(SignalStatusTest, IsOneHundredTwentyEightPlusTheSignal) {
  ASSERT_EQ(mkfifo((dir_ / "pw.fifo").c_str(), 0600), 0);
  // Taken after the fifo is made, so the fifo itself does not count as a change.
  const auto before = dir_.Snapshot();
  const testing::Child child =
      testing::StartQuillock({"encrypt", "-k", "pw.fifo", "a.txt", "b.txt"}, dir_.Path());
  // The fifo opens for writing without waiting only once the program reads it.
  int writer = -1;
  // Opening a fifo for writing with O_NONBLOCK fails while nobody has it open for reading. Success
  // therefore means that the program has reached its password file. With 1 ms between tries, 10000
  // tries allow at least about ten seconds for a slow start.
  for (int i = 0; i < 10000 && writer < 0; ++i) {
    writer = open((dir_ / "pw.fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(writer, 0);
  // The fifo now has a writer but no data, so a read of it neither returns nor meets the end of
  // the file, and the signal finds the program still without a password.
  kill(child.pid, GetParam().signal);
  const Outcome r = testing::FinishChild(child);
  // Closed only after the child has finished. Closing it earlier would show the program an end of
  // file, and it could go on with an empty password file before the signal took effect.
  close(writer);
  EXPECT_EQ(r.status, GetParam().status) << r.err;
  // A program that a signal kills outright prints nothing, so this text shows that the program
  // caught the signal and ended by its own code.
  EXPECT_TRUE(Contains(r.err, "quillock: interrupted")) << r.err;
  EXPECT_EQ(dir_.Snapshot(), before);
}

// On Linux these signals are numbers 2, 15, 1 and 3, so 128 is added to give 130, 143, 129 and
// 131.
INSTANTIATE_TEST_SUITE_P(Signals, SignalStatusTest,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, 130},
                                           SignalCase{"SIGTERM", SIGTERM, 143},
                                           SignalCase{"SIGHUP", SIGHUP, 129},
                                           SignalCase{"SIGQUIT", SIGQUIT, 131}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillock::cli
