// The shell completion scripts, run in the shells they are for: what they
// offer after a few typical words, that they know every option the program's
// help names, and that installing puts them where each shell looks.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "support/scratch_dir.h"

namespace quillock::cli {
namespace {

namespace fs = std::filesystem;
using quillock::testing::ScratchDirectory;
using testing::Outcome;

const fs::path kCompletions =
    fs::path(__FILE__).parent_path().parent_path().parent_path() / "completions";

bool Have(const std::string& program) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    if (access((dir + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Runs a program (not quillock) with its output collected.
Outcome RunProgram(const std::vector<std::string>& args, const std::string& directory) {
  return testing::FinishChild(testing::StartChild(directory, "", [&] {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
  }));
}

// The entries of a listing: one a line (bash, fish), or separated by blanks
// with a blank inside a name written "\\ " (zsh).
std::set<std::string> Entries(const std::string& text, bool blanksSeparate) {
  std::set<std::string> entries;
  std::string entry;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (blanksSeparate && c == '\\' && i + 1 < text.size() && text[i + 1] == ' ') {
      entry += ' ';
      ++i;
    } else if (c == '\n' || c == '\r' || (blanksSeparate && (c == ' ' || c == '\t'))) {
      if (!entry.empty()) entries.insert(entry);
      entry.clear();
    } else {
      entry += c;
    }
  }
  if (!entry.empty()) entries.insert(entry);
  return entries;
}

// What bash's completion function offers for `line` (the cursor at its end).
std::set<std::string> BashOffers(const std::string& line, bool withBashCompletion,
                                 const std::string& directory) {
  std::string script;
  if (withBashCompletion) script += "source /usr/share/bash-completion/bash_completion\n";
  script += "source '" + (kCompletions / "quillock.bash").string() + "'\n";
  // The words as bash splits them at the cursor: an empty last word after a blank.
  script += "COMP_LINE='" + line + "'; COMP_POINT=${#COMP_LINE}\n";
  script += "read -ra COMP_WORDS <<< \"$COMP_LINE\"\n";
  script += "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n";
  script += "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n";
  script += "_quillock; printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  return Entries(RunProgram({"bash", "--norc", "--noprofile", "-c", script}, directory).out, false);
}

std::set<std::string> FishOffers(const std::string& line, const std::string& directory) {
  const std::string script = "source '" + (kCompletions / "quillock.fish").string() +
                             "'; complete -C '" + line + "' | cut -f1";
  return Entries(RunProgram({"fish", "--no-config", "-c", script}, directory).out, false);
}

// zsh completes only in an interactive shell on a terminal: one on a
// pseudo-terminal, its listing read back as text.
class ZshSession {
 public:
  explicit ZshSession(const std::string& directory) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string slaveName = ptsname(master_);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int slave = open(slaveName.c_str(), O_RDWR);
      if (slave < 0 || chdir(directory.c_str()) != 0) _exit(120);
      for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
      close(master_);
      setenv("TERM", "dumb", 1);
      setenv("COLUMNS", "200", 1);
      execlp("zsh", "zsh", "-f", "-i", static_cast<char*>(nullptr));
      _exit(121);
    }
    Type("PS1='ready> '; fpath=('" + kCompletions.string() +
         "' $fpath); autoload -U compinit; compinit -u -D; LISTMAX=0\n");
    Until();
  }
  ~ZshSession() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Everything shown after typing `line` and a tab. The shell takes what is
  // typed in order, so a command typed after the tab prints its mark only
  // once the listing is out.
  std::string Offers(const std::string& line) {
    Type("\x15" + line + "\t");
    // zsh drops a listing while more keys wait to be read, so the mark is
    // typed only once the listing is out (the prompt is drawn again below
    // it), or the line has been quiet for a while (one match, completed in
    // the line).
    std::string shown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (shown.find("\nready> ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      if (!ReadSome(shown, 1000)) break;
    }
    return shown + Until();
  }

 private:
  void Type(const std::string& keys) {
    [[maybe_unused]] ssize_t n = write(master_, keys.data(), keys.size());
  }
  // Types a command that prints a new mark, and reads until the mark comes:
  // "mark$((N+1))" as typed, "markN+1" as printed.
  std::string Until() {
    ++marks_;
    Type(
        "\x15"
        "echo mark$((" +
        std::to_string(marks_) + "+1000))\n");
    const std::string mark = "mark" + std::to_string(marks_ + 1000);
    std::string shown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (shown.find(mark) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      ReadSome(shown, 100);
    }
    return shown.substr(0, shown.find(mark));
  }
  // False when nothing came for `timeoutMs`.
  bool ReadSome(std::string& shown, int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    shown.append(buffer, static_cast<size_t>(n));
    return true;
  }
  int master_ = -1;
  pid_t pid_ = -1;
  int marks_ = 0;
};

struct CompletionCase {
  const char* name;
  std::string line;
  std::vector<std::string> offered;
  std::vector<std::string> notOffered;
};

void PrintTo(const CompletionCase& c, std::ostream* os) {
  *os << c.name;
}

const CompletionCase kCases[] = {
    {"commands",
     "quillock ",
     {"encrypt", "decrypt", "check", "info", "recover", "mount"},
     {"--level"}},
    {"command_prefix", "quillock dec", {"decrypt"}, {"encrypt"}},
    {"encrypt_options",
     "quillock encrypt --",
     {"--level", "--password-file", "--stdout", "--recursive", "--force", "--jobs", "--quiet",
      "--verbose", "--help", "--version"},
     {"--seed", "--max"}},
    {"decrypt_options",
     "quillock decrypt --",
     {"--seed", "--password-file", "--force"},
     {"--level"}},
    {"info_options", "quillock info --", {"--recursive", "--help"}, {"--force", "--stdout"}},
    {"recover_options",
     "quillock recover --",
     {"--max", "--write", "--recursive", "--output-dir", "--json"},
     {"--level", "--stdout"}},
    {"json", "quillock info --", {"--json"}, {"--output-dir"}},
    {"output_dir", "quillock decrypt -o ", {"Old Letters/"}, {"notes.txt", "--force"}},
    {"levels", "quillock encrypt -l ", {"1", "2", "3", "4", "5"}, {"notes.txt"}},
    {"files", "quillock decrypt -r ", {"notes.txt", "Old Letters/"}, {"--force"}},
    {"password_file", "quillock decrypt -k no", {"notes.txt"}, {"--force"}},
    {"mount_options",
     "quillock mount --",
     {"--password-file", "--recover", "--foreground", "--help"},
     {"--force", "--level"}},
    {"mount_directories", "quillock mount --recover ", {"Old Letters/"}, {"notes.txt", "--force"}},
    {"repair_directories", "quillock repair -n ", {"Old Letters/"}, {"notes.txt", "--force"}},
    {"repair_options", "quillock repair --", {"--dry-run", "--recursive"}, {"--force", "--json"}},
};

class CompletionTest : public ::testing::TestWithParam<CompletionCase> {
 protected:
  void SetUp() override {
    dir_.Write("notes.txt", "notes\n");
    fs::create_directory(dir_ / "Old Letters");
  }
  void ExpectOffers(const std::set<std::string>& offers) {
    // A directory comes back with or without its slash, depending on the shell.
    auto has = [&](std::string word) {
      if (offers.count(word)) return true;
      if (word.ends_with("/")) word.pop_back();
      return offers.count(word) > 0;
    };
    for (const std::string& w : GetParam().offered) EXPECT_TRUE(has(w)) << w;
    for (const std::string& w : GetParam().notOffered) EXPECT_EQ(offers.count(w), 0u) << w;
  }
  ScratchDirectory dir_{ScratchDirectory::kStayHere};
};

TEST_P(CompletionTest, Bash) {
  ExpectOffers(BashOffers(GetParam().line, false, dir_.Path()));
  if (access("/usr/share/bash-completion/bash_completion", R_OK) == 0) {
    SCOPED_TRACE("with bash-completion loaded");
    ExpectOffers(BashOffers(GetParam().line, true, dir_.Path()));
  }
}

TEST_P(CompletionTest, Fish) {
  if (!Have("fish")) GTEST_SKIP() << "fish is not installed";
  ExpectOffers(FishOffers(GetParam().line, dir_.Path()));
}

TEST_P(CompletionTest, Zsh) {
  if (!Have("zsh")) GTEST_SKIP() << "zsh is not installed";
  ZshSession zsh(dir_.Path());
  const std::string shown = zsh.Offers(GetParam().line);
  // zsh completes a single match in the line itself and lists several.
  std::set<std::string> offers = Entries(shown, true);
  for (const std::string& w : Entries(shown, true)) {
    const size_t equals = w.find('=');
    if (equals != std::string::npos) offers.insert(w.substr(0, equals));
  }
  const std::string last = GetParam().line.substr(GetParam().line.rfind(' ') + 1);
  for (const std::string& w : GetParam().offered) {
    if (!offers.count(w) && shown.find(w.substr(last.size())) != std::string::npos)
      offers.insert(w);
  }
  ExpectOffers(offers);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompletionTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every option a command's --help names is completed for that command.
TEST(CompletionScriptsTest, KnowEveryOptionTheHelpNames) {
  ScratchDirectory dir{ScratchDirectory::kStayHere};
  const std::regex option(R"((^|[ ,])(--?[A-Za-z][-A-Za-z]*))");
  for (const char* command : {"encrypt", "decrypt", "check", "info", "recover", "mount"}) {
    SCOPED_TRACE(command);
    const Outcome help = testing::RunQuillock({command, "--help"}, dir.Path());
    ASSERT_EQ(help.status, 0);
    std::set<std::string> named;
    std::istringstream lines(help.out.substr(help.out.find("Options:")));
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("  -") && !line.starts_with("      --")) continue;
      const std::string head = line.substr(0, line.find("  ", 6));
      for (auto m = std::sregex_iterator(head.begin(), head.end(), option);
           m != std::sregex_iterator(); ++m) {
        named.insert((*m)[2]);
      }
    }
    ASSERT_GE(named.size(), 4u) << help.out;

    const std::set<std::string> bash =
        BashOffers(std::string("quillock ") + command + " -", false, dir.Path());
    std::set<std::string> bashLong =
        BashOffers(std::string("quillock ") + command + " --", false, dir.Path());
    for (const std::string& o : named) {
      EXPECT_TRUE(bash.count(o) || bashLong.count(o)) << "bash lacks " << o;
    }
    if (Have("fish")) {
      std::set<std::string> fish =
          FishOffers(std::string("quillock ") + command + " -", dir.Path());
      const std::set<std::string> fishLong =
          FishOffers(std::string("quillock ") + command + " --", dir.Path());
      fish.insert(fishLong.begin(), fishLong.end());
      for (const std::string& o : named) EXPECT_TRUE(fish.count(o)) << "fish lacks " << o;
    }
    if (Have("zsh")) {
      ZshSession zsh(dir.Path());
      std::set<std::string> listed;
      for (const std::string& w :
           Entries(zsh.Offers(std::string("quillock ") + command + " -"), true)) {
        listed.insert(w.substr(0, w.find('=')));
      }
      for (const std::string& o : named) EXPECT_TRUE(listed.count(o)) << "zsh lacks " << o;
    }
  }
}

// zsh reads site-functions under /usr/local and vendor-completions under
// /usr, where the distribution's packages go.
TEST(CompletionScriptsTest, InstallGoesWhereEachShellLooks) {
  ScratchDirectory prefix{ScratchDirectory::kStayHere};
  const std::string build = fs::path(QUILLOCK_BINARY).parent_path().string();
  // Everything is in the one default component; naming it keeps the build's
  // install_manifest.txt, which make install reads, as it was.
  const Outcome r = RunProgram(
      {"cmake", "--install", build, "--component", "Unspecified", "--prefix", prefix.Path()},
      prefix.Path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* path :
       {"share/bash-completion/completions/quillock", "share/zsh/site-functions/_quillock",
        "share/fish/vendor_completions.d/quillock.fish"}) {
    EXPECT_TRUE(prefix.Exists(path)) << path;
  }
  EXPECT_FALSE(prefix.Exists("share/zsh/vendor-completions"));

  ScratchDirectory staging{ScratchDirectory::kStayHere};
  const Outcome usr = RunProgram({"env", "DESTDIR=" + staging.Path().string(), "cmake", "--install",
                                  build, "--component", "Unspecified", "--prefix", "/usr"},
                                 staging.Path());
  ASSERT_EQ(usr.status, 0) << usr.out << usr.err;
  EXPECT_TRUE(staging.Exists("usr/share/zsh/vendor-completions/_quillock"));
  EXPECT_FALSE(staging.Exists("usr/share/zsh/site-functions"));
}

}  // namespace
}  // namespace quillock::cli
