// The batches hand each job the host entry their listing found: the files
// done are the files listed, whatever names they have on the host and
// whatever happens to the directory's names meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cipher/file_job.h"
#include "cipher/header.h"
#include "command_fixture.h"
#include "commands/crypt_command.h"
#include "platform/dos_files.h"
#include "screen/toolkit.h"
#include "selector/directory_table.h"
#include "state/program_state.h"
#include "support/screen_start.h"

namespace quillock::commands {
namespace {

using namespace testing;
using cipher::Direction;

constexpr const char* kPassword = "PW";

// The recording console that also runs a step of the test at the start of
// the first pause: a job's message is being read, the next job has not begun.
class PausingBackend : public RecordingBackend {
 public:
  void Sleep(int ms) override {
    if (atFirstPause) std::exchange(atFirstPause, nullptr)();
    RecordingBackend::Sleep(ms);
  }
  std::function<void()> atFirstPause;
};

class BatchEntriesTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    auto backend = std::make_unique<PausingBackend>();
    pausing = backend.get();
    console = backend.get();
    platform::InitConsole(std::move(backend));
    quillock::testing::StartScreens();
    DrawStatusBox();
  }

  static bool Encrypted(const std::string& host) {
    const std::string bytes = ReadFile(host);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    return cipher::CheckHeader(
               std::span<const uint8_t>(data, std::min<std::size_t>(bytes.size(), 12)), "Quillock")
        .encrypted;
  }

  // The DOS names a search of the current directory shows.
  static std::vector<std::string> DosNames() {
    std::vector<std::string> names;
    platform::SearchRec rec;
    for (int status = platform::FindFirst("*.*", platform::kOrdinaryFiles, rec); status == 0;
         status = platform::FindNext(rec))
      names.push_back(rec.name);
    return names;
  }

  static std::vector<std::string> HostNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Encrypts a file as a job would, before the scene begins.
  static void EncryptBeforehand(const std::string& host) {
    cipher::JobRequest request;
    request.name = host;
    request.password = kPassword;
    cipher::JobReporter silent;
    ASSERT_EQ(cipher::FileJob(request, silent).end, cipher::JobEnd::Done) << host;
  }

  // Loads the table as the selector does and marks the entries of these DOS names.
  static void Mark(const std::vector<std::string>& dosNames) {
    bool empty = false;
    selector::LoadDirectory(empty);
    for (int n = 1; n <= selector::Table().fileCount; ++n) {
      selector::FileEntry& entry = selector::Entry(n);
      const std::string shown =
          entry.extension.empty() ? entry.name : entry.name + "." + entry.extension;
      if (std::find(dosNames.begin(), dosNames.end(), shown) != dosNames.end()) {
        entry.selected = true;
      }
    }
    ASSERT_EQ(selector::SelectedCount(), static_cast<int16_t>(dosNames.size()));
  }

  void Run(Direction direction, const std::string& spec) {
    console->PushText(spec.empty() ? std::string("PW\rPW\r") : spec + "\rPW\rPW\r");
    CryptCommand(direction);
    EXPECT_EQ(console->KeysLeft(), 0u);
  }

  PausingBackend* pausing = nullptr;
};

// Host names that need aliases, or differ only by case, or are 8.3 names in
// mixed case: each batch does exactly the files it listed, and each keeps
// its own host name.
TEST_F(BatchEntriesTest, BatchesDoTheListedFilesUnderTheirOwnHostNames) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Case.c", "CASE~1.C"},
      {"MiXeD.Txt", "MIXED.TXT"},
      {"Quarterly Report.txt", "QUARTE~1.TXT"},
      {"case.C", "CASE~2.C"},
      {"other.dat", "OTHER.DAT"},
      {"plain.txt", "PLAIN.TXT"},
      {"quarterly report 2.txt", "QUARTE~2.TXT"},
  };
  for (const auto& [host, dos] : files) MakeFile(host, "contents of " + host);
  const std::vector<std::string> names = HostNames();
  const std::vector<std::string> dosNames = DosNames();

  struct Road {
    const char* spec;                // typed, or empty for the marked files
    std::vector<std::string> marks;  // DOS names to mark
    std::vector<std::string> done;   // host names
  };
  const Road roads[] = {
      {"*.TXT", {}, {"MiXeD.Txt", "Quarterly Report.txt", "plain.txt", "quarterly report 2.txt"}},
      {"CASE~?.C", {}, {"Case.c", "case.C"}},
      {"", {"CASE~2.C", "QUARTE~1.TXT"}, {"Quarterly Report.txt", "case.C"}},
      {"", {"MIXED.TXT", "QUARTE~2.TXT"}, {"MiXeD.Txt", "quarterly report 2.txt"}},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.spec[0] != '\0' ? road.spec : road.marks.front());
    for (Direction direction : {Direction::kEncrypt, Direction::kDecrypt}) {
      if (road.spec[0] == '\0') Mark(road.marks);
      Run(direction, road.spec);
      for (const auto& [host, dos] : files) {
        const bool done = std::find(road.done.begin(), road.done.end(), host) != road.done.end();
        if (direction == Direction::kEncrypt && done) {
          EXPECT_TRUE(Encrypted(host)) << host;
        } else {
          EXPECT_EQ(ReadFile(host), "contents of " + host) << host;
        }
      }
      EXPECT_EQ(HostNames(), names);
      EXPECT_EQ(DosNames(), dosNames);
      EXPECT_TRUE(console->pauses.empty());
    }
  }
}

// A name whose file went away after the listing is refused, even when a
// listing made now would give its alias to another file.
TEST_F(BatchEntriesTest, AFileRenamedAwayAfterTheListingIsRefusedAndNoOtherIsTouched) {
  struct Road {
    Direction direction;
    const char* spec;  // typed, or empty for the marked files
  };
  for (const Road road : {Road{Direction::kDecrypt, "*.TXT"}, Road{Direction::kDecrypt, ""}}) {
    SCOPED_TRACE(road.spec);
    for (const auto& e : fs::directory_iterator(".")) fs::remove(e.path());
    // A.TXT is refused first ("File not Encrypted..."): during its pause the
    // file listed as LONGNA~1.TXT is renamed away, and a name that sorts
    // first appears, which a listing made now would call LONGNA~1.TXT.
    MakeFile("a.txt", "plain a");
    for (const char* host : {"Long Name 1.txt", "Long Name 2.dat", "z.txt"}) {
      MakeFile(host, std::string("contents of ") + host);
      EncryptBeforehand(host);
    }
    if (road.spec[0] == '\0') Mark({"A.TXT", "LONGNA~1.TXT", "Z.TXT"});
    pausing->atFirstPause = [] {
      fs::rename("Long Name 1.txt", "moved.txt");
      MakeFile("Long Name 0.txt", "contents of Long Name 0.txt");
      EncryptBeforehand("Long Name 0.txt");
    };
    console->pauses.clear();
    Run(road.direction, road.spec);

    ASSERT_EQ(console->pauses.size(), 2u);
    EXPECT_EQ(FieldOf(console->pauses[0].screen, kErrorRow), "File not Encrypted...");
    EXPECT_EQ(FieldOf(console->pauses[1].screen, kSourceRow), "LONGNA~1.TXT");
    EXPECT_EQ(FieldOf(console->pauses[1].screen, kErrorRow), "Access Denied...");
    EXPECT_EQ(ReadFile("a.txt"), "plain a");
    EXPECT_TRUE(Encrypted("moved.txt"));
    EXPECT_TRUE(Encrypted("Long Name 0.txt"));
    // The batch went on to the next file of its listing; the one not listed stays.
    EXPECT_EQ(ReadFile("z.txt"), "contents of z.txt");
    EXPECT_TRUE(Encrypted("Long Name 2.dat"));
    EXPECT_EQ(HostNames(), (std::vector<std::string>{"Long Name 0.txt", "Long Name 2.dat", "a.txt",
                                                     "moved.txt", "z.txt"}));
  }
}

}  // namespace
}  // namespace quillock::commands
