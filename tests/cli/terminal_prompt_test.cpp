// The password asked on a terminal: the real binary on a pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"

namespace quillock::cli {
namespace {

using quillock::testing::ScratchDirectory;

// The program with a pseudo-terminal as its standard input, output and error.
class TerminalSession {
 public:
  // The parent keeps the master end and the child gets the slave end. If opening or unlocking the
  // pair fails, pid_ stays -1 and Started() is false.
  TerminalSession(const std::vector<std::string>& args, const std::string& directory) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slaveName_ = ptsname(master_);
    pid_ = fork();
    if (pid_ == 0) {
      // setsid comes before the open: on Linux, a session leader without a terminal takes the one
      // it opens here as its controlling terminal, as a program run from a real terminal has.
      setsid();
      const int slave = open(slaveName_.c_str(), O_RDWR);
      if (slave < 0 || chdir(directory.c_str()) != 0) _exit(120);
      for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
      // A slave numbered 0 to 2 is itself one of the three standard descriptors, so closing it
      // would take away what the loop just set up.
      if (slave > 2) close(slave);
      close(master_);
      std::vector<char*> argv{const_cast<char*>(QUILLOCK_BINARY)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(QUILLOCK_BINARY, argv.data());
      _exit(121);
    }
  }
  // A status_ still below zero means Wait() has not collected the child, as when an ASSERT leaves
  // the test early. It is then killed and reaped; after Wait() the pid is no longer ours and must
  // not be signalled.
  ~TerminalSession() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool Started() const { return pid_ > 0; }

  // Everything the terminal showed until `text` appears (or ten seconds pass).
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The search begins at seen_, so a text matched earlier does not count again: if "Password: "
    // is the first thing shown, seen_ is 10 afterwards, and waiting for it once more needs a new
    // prompt. Text split over several reads is found because screen_ keeps it all.
    while (screen_.find(text, seen_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || ReadSome(100) == kClosed) return false;
    }
    seen_ = screen_.find(text, seen_) + text.size();
    return true;
  }

  void Type(const std::string& keys) {
    [[maybe_unused]] ssize_t n = write(master_, keys.data(), keys.size());
  }

  void Signal(int sig) { kill(pid_, sig); }

  // The exit is awaited first and the output still held by the terminal is read afterwards, until
  // it is closed or 50 ms bring nothing. Checks of the whole Screen() belong after this call.
  int Wait() {
    int wstatus = 0;
    waitpid(pid_, &wstatus, 0);
    while (ReadSome(50) == kData) {
    }
    status_ = testing::StatusOf(wstatus);
    return status_;
  }

  const std::string& Screen() const { return screen_; }

  // Bytes typed that nobody has read: what the shell would read next.
  int Unread() const {
    // -1 says the count could not be had, so a test expecting 0 fails instead of passing.
    int count = -1;
    // The open master_ keeps the pair alive, so the slave can be opened again by name after the
    // program has ended.
    const int slave = open(slaveName_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave >= 0) {
      if (ioctl(slave, FIONREAD, &count) != 0) count = -1;
      close(slave);
    }
    return count;
  }

  // The terminal's settings as the program left them.
  termios Settings() const {
    // All zero if the slave cannot be opened, in which case a check for ECHO fails.
    termios t{};
    const int slave = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    if (slave >= 0) {
      tcgetattr(slave, &t);
      close(slave);
    }
    return t;
  }

 private:
  enum Read { kData, kTimeout, kClosed };
  // One poll and at most one read of 1024 bytes. A hang-up also wakes poll, and the read that
  // follows then reports it as kClosed.
  Read ReadSome(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) == 0) return kTimeout;
    char buffer[1024];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return kClosed;  // EIO once the last slave is closed
    screen_.append(buffer, static_cast<size_t>(n));
    return kData;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string slaveName_;
  std::string screen_;
  size_t seen_ = 0;
};

class TerminalPromptTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_.Write("letter.txt", plain_); }
  ScratchDirectory dir_{ScratchDirectory::kStayHere};
  const std::string plain_ = testing::Lines(100, "Dear Sir");
};

TEST_F(TerminalPromptTest, AsksTwiceWithoutEcho) {
  TerminalSession t({"encrypt", "--level", "2", "letter.txt"}, dir_.Path());
  ASSERT_TRUE(t.Started());
  ASSERT_TRUE(t.WaitFor("Password: ")) << t.Screen();
  t.Type("Secret One\n");
  ASSERT_TRUE(t.WaitFor("Again: ")) << t.Screen();
  t.Type("secret one\n");  // the same once upper-cased, as the prompt sees it
  EXPECT_EQ(t.Wait(), 0) << t.Screen();
  // Without its first letter the word matches both entries, "Secret One" and "secret one".
  EXPECT_EQ(t.Screen().find("ecret"), std::string::npos) << "the password was echoed";
  EXPECT_TRUE(t.Settings().c_lflag & ECHO) << "echo is back on";

  // The upper-case password in a file must open what the two typed entries locked, although those
  // were in mixed and lower case.
  dir_.Write("pw.key", "SECRET ONE\n");
  ASSERT_EQ(
      testing::RunQuillock({"decrypt", "--password-file", "pw.key", "letter.txt"}, dir_.Path())
          .status,
      0);
  EXPECT_EQ(dir_.Read("letter.txt"), plain_);
}

// Decrypting and checking need the password once: a wrong one is caught
// by the guard, not by a second entry.
TEST_F(TerminalPromptTest, DecryptAndCheckAskOnce) {
  dir_.Write("pw.key", "SECRET ONE\n");
  ASSERT_EQ(testing::RunQuillock({"encrypt", "-k", "pw.key", "letter.txt"}, dir_.Path()).status, 0);
  // The order matters: check leaves the file encrypted for decrypt, which then restores it.
  for (const char* command : {"check", "decrypt"}) {
    SCOPED_TRACE(command);
    TerminalSession t({command, "letter.txt"}, dir_.Path());
    ASSERT_TRUE(t.WaitFor("Password: ")) << t.Screen();
    t.Type("secret one\n");
    EXPECT_EQ(t.Wait(), 0) << t.Screen();
    EXPECT_EQ(t.Screen().find("Again"), std::string::npos) << t.Screen();
    EXPECT_EQ(t.Screen().find("Password: ", t.Screen().find("Password: ") + 1), std::string::npos)
        << t.Screen();
  }
  EXPECT_EQ(dir_.Read("letter.txt"), plain_);
}

// Encrypted or decrypted bytes would garble the terminal: they go there
// only with --force.
TEST_F(TerminalPromptTest, BytesAreNotWrittenToATerminalUnlessForced) {
  dir_.Write("pw.key", "secret\n");
  ASSERT_EQ(testing::RunQuillock({"encrypt", "-k", "pw.key", "letter.txt"}, dir_.Path()).status, 0);
  const std::string encrypted = dir_.Read("letter.txt");
  for (const char* command : {"encrypt", "decrypt"}) {
    TerminalSession t({command, "-c", "-k", "pw.key", "letter.txt"}, dir_.Path());
    EXPECT_EQ(t.Wait(), 1) << t.Screen();
    EXPECT_NE(t.Screen().find("quillock: standard output is a terminal"), std::string::npos)
        << t.Screen();
  }
  // With -f added the bytes are let through. The last of the 100 lines shows that the text came
  // out to its end, and -c leaves the file itself encrypted.
  TerminalSession f({"decrypt", "-cf", "-k", "pw.key", "letter.txt"}, dir_.Path());
  EXPECT_EQ(f.Wait(), 0) << f.Screen();
  EXPECT_NE(f.Screen().find("Dear Sir 100 of the test file"), std::string::npos) << f.Screen();
  EXPECT_EQ(dir_.Read("letter.txt"), encrypted);
}

// WaitFor moves past each match, so the steps must come in this order: a mismatch and a
// 36-character entry each lead back to a new "Password: ", the long one before a second entry is
// typed.
TEST_F(TerminalPromptTest, AsksAgainAfterAMismatchOrABadPassword) {
  TerminalSession t({"encrypt", "letter.txt"}, dir_.Path());
  ASSERT_TRUE(t.WaitFor("Password: "));
  t.Type("first\n");
  ASSERT_TRUE(t.WaitFor("Again: "));
  t.Type("second\n");
  ASSERT_TRUE(t.WaitFor("passwords do not match")) << t.Screen();
  ASSERT_TRUE(t.WaitFor("Password: "));
  t.Type("far too long for the prompt's twenty\n");
  ASSERT_TRUE(t.WaitFor("longer than 20 characters")) << t.Screen();
  ASSERT_TRUE(t.WaitFor("Password: "));
  t.Type("third\n");
  ASSERT_TRUE(t.WaitFor("Again: "));
  t.Type("third\n");
  EXPECT_EQ(t.Wait(), 0) << t.Screen();
  EXPECT_TRUE(testing::HasHeader(dir_.Read("letter.txt"), '1'));
}

// One entry is enough here: the program ends with 0 though nothing is typed for an "Again: ".
TEST_F(TerminalPromptTest, StandardInputAsThePasswordFileStillHidesIt) {
  TerminalSession t({"encrypt", "--password-file", "-", "letter.txt"}, dir_.Path());
  ASSERT_TRUE(t.WaitFor("Password: "));
  t.Type("hidden\n");
  EXPECT_EQ(t.Wait(), 0) << t.Screen();
  EXPECT_EQ(t.Screen().find("hidden"), std::string::npos);
  EXPECT_TRUE(testing::HasHeader(dir_.Read("letter.txt"), '1'));
}

// The rest of a line too long to be a password is read away: left in the
// terminal, the shell would take it as its next command and keep it in its
// history.
TEST_F(TerminalPromptTest, AnOverlongEntryLeavesNothingForTheShell) {
  TerminalSession t({"encrypt", "--password-file", "-", "letter.txt"}, dir_.Path());
  ASSERT_TRUE(t.WaitFor("Password: "));
  t.Type(std::string(300, 'A') + "echo tail of the secret\n");
  ASSERT_TRUE(t.WaitFor("longer than 20 characters")) << t.Screen();
  // With "-" as the password file a long entry ends the program with 1, where the ordinary prompt
  // asks again.
  EXPECT_EQ(t.Wait(), 1);
  EXPECT_EQ(t.Unread(), 0);
  EXPECT_EQ(t.Screen().find("tail of the secret"), std::string::npos) << t.Screen();
  EXPECT_EQ(dir_.Read("letter.txt"), plain_);
}

TEST_F(TerminalPromptTest, AnEmptyEntryGivesUp) {
  TerminalSession t({"encrypt", "letter.txt"}, dir_.Path());
  ASSERT_TRUE(t.WaitFor("Password: "));
  t.Type("\n");
  EXPECT_EQ(t.Wait(), 1);
  EXPECT_NE(t.Screen().find("no password given; nothing done"), std::string::npos) << t.Screen();
  EXPECT_EQ(dir_.Read("letter.txt"), plain_);
}

TEST_F(TerminalPromptTest, AnInterruptAtThePromptRestoresTheTerminal) {
  TerminalSession t({"decrypt", "letter.txt", "--seed", "1"}, dir_.Path());
  // A seed needs no password, and the file is not encrypted: refused at once.
  EXPECT_EQ(t.Wait(), 1);

  TerminalSession s({"encrypt", "letter.txt"}, dir_.Path());
  ASSERT_TRUE(s.WaitFor("Password: "));
  // No newline, so the entry is still unfinished when the signal comes. Waiting for the prompt
  // beforehand keeps the signal from arriving too early.
  s.Type("half");
  s.Signal(SIGINT);
  // 128 plus the signal's number, 130 for SIGINT, as shells report it.
  EXPECT_EQ(s.Wait(), 128 + SIGINT);
  EXPECT_NE(s.Screen().find("quillock: interrupted"), std::string::npos) << s.Screen();
  EXPECT_TRUE(s.Settings().c_lflag & ECHO);
  EXPECT_EQ(dir_.Read("letter.txt"), plain_);
}

}  // namespace
}  // namespace quillock::cli
