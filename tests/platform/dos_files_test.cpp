#include "platform/dos_files.h"

#include "platform/dos_names.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/scratch_dir.h"

namespace quillock::platform {
namespace {

namespace fs = std::filesystem;

struct Found {
  std::string name;
  uint8_t attr;
  int64_t size;
  friend bool operator==(const Found&, const Found&) = default;
};

void PrintTo(const Found& f, std::ostream* os) {
  *os << f.name << "/" << int(f.attr) << "/" << f.size;
}

// Every test runs in a fresh directory of its own as the current directory.
class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    root_ = scratch_.Path().string();
    IoResult();
  }

  std::string Host(const std::string& relative) const { return root_ + "/" + relative; }

  void Make(const std::string& relative, const std::string& content = "") const {
    std::ofstream(Host(relative), std::ios::binary) << content;
  }

  std::string Contents(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  bool Exists(const std::string& relative) const {
    struct stat st {};
    return lstat(Host(relative).c_str(), &st) == 0;
  }

  std::vector<std::string> HostNames(const std::string& relative = ".") const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(Host(relative))) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  static std::vector<Found> Find(const std::string& pattern, uint8_t mask) {
    std::vector<Found> out;
    SearchRec rec;
    for (int status = FindFirst(pattern, mask, rec); status == 0; status = FindNext(rec))
      out.push_back({rec.name, rec.attr, rec.size});
    return out;
  }

  static std::vector<std::string> FindNames(const std::string& pattern, uint8_t mask = 32) {
    std::vector<std::string> out;
    for (const Found& f : Find(pattern, mask)) out.push_back(f.name);
    return out;
  }

  // Content of the file a DOS name opens, or "<error N>".
  static std::string ReadDos(std::string_view name) {
    DosFile file;
    if (!OpenFile(file, name)) return "<error " + std::to_string(IoResult()) + ">";
    std::string out(4096, '\0');
    const int64_t n = BlockRead(file, out.data(), static_cast<int64_t>(out.size()));
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    EXPECT_TRUE(CloseFile(file));
    return out;
  }

  quillock::testing::ScratchDirectory scratch_;  // the current directory
  std::string root_;
};

// Host names as the program shows them, and typed names back to the files.
TEST_F(DosFilesTest, HostNamesShowAsDosNamesAndResolveBack) {
  struct Case {
    const char* host;
    const char* dos;
  };
  const Case cases[] = {
      {"README.TXT", "README.TXT"},
      {"notes.md", "NOTES.MD"},
      {"MiXeD.Txt", "MIXED.TXT"},
      {"Makefile", "MAKEFILE"},
      {"my report.txt", "MYREPO~1.TXT"},
      {"my report2.txt", "MYREPO~2.TXT"},
      {"archive.tar.gz", "ARCHIV~1.GZ"},
      {"Case.c", "CASE~1.C"},
      {"case.C", "CASE~2.C"},
      {"LONGNA~1.DOC", "LONGNA~1.DOC"},
      {"longname document.doc", "LONGNA~2.DOC"},
      {"caf\xc3\xa9.txt", "CAF_~1.TXT"},
      {"a+b.txt", "A_B~1.TXT"},
  };
  for (const Case& c : cases) Make(c.host, std::string("content of ") + c.host);

  std::vector<std::string> expected;
  for (const Case& c : cases) expected.push_back(c.dos);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FindNames("*.*"), expected);
  EXPECT_EQ(FindNames("*.*"), expected) << "the same directory gives the same names";

  for (const Case& c : cases) {
    const std::string content = std::string("content of ") + c.host;
    EXPECT_EQ(ReadDos(c.dos), content) << c.dos;
    EXPECT_EQ(ReadDos(UpperAscii(c.dos) == c.dos ? std::string(c.dos) + "." : c.dos), content);
    std::string lower = c.dos;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(ReadDos(lower), content) << lower;
  }
  // The host name itself, in any case, as a convenience.
  EXPECT_EQ(ReadDos("MY REPORT.TXT"), "content of my report.txt");
  EXPECT_EQ(ReadDos("Archive.Tar.Gz"), "content of archive.tar.gz");
  // A search for one named file finds the entry that name resolves to.
  const std::vector<Found> one = Find("my report.txt", 63);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, "MYREPO~1.TXT");
  EXPECT_EQ(one[0].size, static_cast<int64_t>(std::strlen("content of my report.txt")));
}

// A search says where each match stands on the host, so that a job on it
// needs no lookup of its own.
TEST_F(DosFilesTest, SearchesGiveEachMatchsHostDirectoryAndExactName) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"CASE~1.C", "Case.c"},
      {"CASE~2.C", "case.C"},
      {"MIXED.TXT", "MiXeD.Txt"},
      {"QUARTE~1.TXT", "Quarterly Report.txt"},
  };
  fs::create_directory(Host("My Docs"));
  for (const auto& [dos, host] : files) Make("My Docs/" + host, host);
  Make("here.txt");
  struct Search {
    std::string pattern;
    std::string directory;
  };
  const std::vector<Search> searches = {
      {"MYDOCS~1\\*.*", root_ + "/My Docs"},
      {"C:" + root_ + "\\my docs\\*.*", root_ + "/My Docs"},
      {"*.*", root_},
  };
  for (const Search& search : searches) {
    SCOPED_TRACE(search.pattern);
    std::vector<std::pair<std::string, HostEntry>> found;
    SearchRec rec;
    for (int status = FindFirst(search.pattern, kOrdinaryFiles, rec); status == 0;
         status = FindNext(rec))
      found.emplace_back(rec.name, rec.entry);
    if (search.directory == root_) {
      EXPECT_EQ(
          found,
          (std::vector<std::pair<std::string, HostEntry>>{{"HERE.TXT", {root_, "here.txt"}}}));
      continue;
    }
    ASSERT_EQ(found.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(found[i].first, files[i].first);
      EXPECT_EQ(found[i].second, (HostEntry{search.directory, files[i].second}));
    }
  }
}

// A listing is kept for the next lookup while the directory's change time
// says nothing came or went. Whatever another program does to the directory
// after that shows at the next search or lookup, and the aliases shown stay.
TEST_F(DosFilesTest, KeptListingsFollowEveryChangeOfTheDirectory) {
  fs::create_directory(Host("Sub Dir"));
  Make("Sub Dir/a.txt", "old a");
  Make("long name one.txt", "one");
  Make("keep.txt", "kept");
  // A directory that changed just before it was read is read again anyway:
  // only one that has settled is kept.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_EQ(FindNames("*.*"), (std::vector<std::string>{"KEEP.TXT", "LONGNA~1.TXT"}));
  EXPECT_EQ(ReadDos("SUBDIR~1\\A.TXT"), "old a");

  Make("long name 0.txt", "zero");  // sorts first, but the alias shown stays
  fs::rename(Host("keep.txt"), Host("Kept.txt"));
  EXPECT_EQ(FindNames("*.*"),
            (std::vector<std::string>{"KEPT.TXT", "LONGNA~1.TXT", "LONGNA~2.TXT"}));
  EXPECT_EQ(ReadDos("LONGNA~1.TXT"), "one");
  EXPECT_EQ(ReadDos("KEEP.TXT"), "<error 2>");

  // The directory on the way to a file is replaced by another of its name.
  fs::rename(Host("Sub Dir"), Host("Old Dir"));
  fs::create_directory(Host("Sub Dir"));
  Make("Sub Dir/a.txt", "new a");
  EXPECT_EQ(ReadDos("SUBDIR~1\\A.TXT"), "new a");
  EXPECT_EQ(ReadDos("OLDDIR~1\\A.TXT"), "old a");
}

TEST_F(DosFilesTest, NamesDifferingOnlyByCaseNeedTheirAliases) {
  Make("README.TXT", "upper");
  Make("Readme.txt", "mixed");
  EXPECT_EQ(FindNames("*.*"), (std::vector<std::string>{"README~1.TXT", "README~2.TXT"}));
  EXPECT_EQ(ReadDos("README~1.TXT"), "upper");
  EXPECT_EQ(ReadDos("README~2.TXT"), "mixed");
  EXPECT_EQ(ReadDos("README.TXT"), "upper");  // the exact host name
  // Neither name matches exactly: refuse to guess.
  EXPECT_EQ(ReadDos("readme.TXT"), "<error 2>");
  DosFile file;
  EXPECT_FALSE(CreateFile(file, "readme.TXT"));
  EXPECT_EQ(IoResult(), 5);
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"README.TXT", "Readme.txt"}));
}

// A typed 8.3 name in a directory too large to read for it is looked up by
// its spellings in upper and lower case. Whatever the directory's size, each
// step of what a user and other programs do must show the same DOS names and
// reach the same files.
TEST_F(DosFilesTest, ANameInALargeDirectoryLeadsWhereItDoesInASmallOne) {
  const auto observe = [&](const std::string& dir) {
    const std::string p = dir + "\\";
    std::vector<std::string> seen;
    const auto look = [&](const std::string& what, std::string value) {
      seen.push_back(what + " -> " + std::move(value));
    };
    const auto found = [&](const std::string& pattern, uint8_t mask = 32) {
      std::string all;
      for (const Found& f : Find(p + pattern, mask)) {
        all += f.name + "/" + std::to_string(f.attr) + "/" + std::to_string(f.size) + " ";
      }
      return all;
    };
    const auto readmes = [&] {
      std::string names;
      for (const std::string& n : HostNames(dir)) {
        if (EqualsIgnoringCase(n, "readme.txt")) names += n + " ";
      }
      return names;
    };

    Make(dir + "/readme.txt", "lower");
    look("one spelling: find", found("README.TXT"));
    look("one spelling: open", ReadDos(p + "README.TXT"));
    look("another case: open", ReadDos(p + "ReadMe.Txt."));
    look("no such name", ReadDos(p + "README.TX"));

    Make(dir + "/README.TXT", "upper");
    look("two spellings: aliases", found("README*.*"));
    look("two spellings: exact", ReadDos(p + "README.TXT"));
    look("two spellings: neither", ReadDos(p + "readme.TXT"));
    look("two spellings: find", found("README.TXT"));

    fs::remove(Host(dir + "/README.TXT"));  // by another program
    look("its alias kept: find", found("README.TXT"));
    look("its alias kept: open", ReadDos(p + "README.TXT"));

    EXPECT_TRUE(EraseFile(p + "README.TXT"));  // by us: readme.txt goes
    look("deleted by us: find", found("README.TXT"));
    look("deleted by us: open", ReadDos(p + "README.TXT"));
    Make(dir + "/ReadMe.txt", "theirs");  // another program's
    look("another's since: find", found("README.TXT"));
    look("another's since: open", ReadDos(p + "README.TXT"));
    DosFile file;
    look("created by us", CreateFile(file, p + "README.TXT") && CloseFile(file) ? "made" : "no");
    look("host names", readmes());

    fs::create_directory(Host(dir + "/notes.dir"));
    look("a directory: files", found("NOTES.DIR"));
    look("a directory: any", found("NOTES.DIR", kAnyEntry));
    EXPECT_EQ(symlink("ReadMe.txt", Host(dir + "/link.txt").c_str()), 0);
    look("a link: find", found("LINK.TXT"));
    look("a link: open", ReadDos(p + "Link.txt"));
    return seen;
  };

  fs::create_directory(Host("small"));
  fs::create_directory(Host("large"));
  for (int i = 0; i < 6000; ++i) Make("large/f" + std::to_string(100000 + i));
  // Large enough that a name of nine letters is looked up by its spellings.
  struct stat large {};
  ASSERT_EQ(stat(Host("large").c_str(), &large), 0);
  ASSERT_GE(large.st_size, int64_t{64} << 9);

  const std::vector<std::string> small = observe("small");
  EXPECT_EQ(observe("large"), small);
  ASSERT_GE(small.size(), 3u);
  EXPECT_EQ(small[0], "one spelling: find -> README.TXT/32/5 ");
  EXPECT_EQ(small[1], "one spelling: open -> lower");
  EXPECT_EQ(small[2], "another case: open -> lower");
}

TEST_F(DosFilesTest, CreateMakesTheNameAsTypedAndCutsAnExistingFile) {
  DosFile file;
  ASSERT_TRUE(CreateFile(file, "NewFile.Txt"));
  ASSERT_TRUE(BlockWrite(file, "abc", 3));
  ASSERT_TRUE(CloseFile(file));
  ASSERT_TRUE(CreateFile(file, "NOEXT."));
  ASSERT_TRUE(CloseFile(file));
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"NOEXT", "NewFile.Txt"}));
  EXPECT_EQ(Contents("NewFile.Txt"), "abc");

  Make("my report.txt", "long content");
  ASSERT_TRUE(CreateFile(file, "MYREPO~1.TXT"));
  EXPECT_EQ(FileSize(file), 0);
  ASSERT_TRUE(CloseFile(file));
  EXPECT_EQ(Contents("my report.txt"), "");
  EXPECT_FALSE(Exists("MYREPO~1.TXT"));

  EXPECT_FALSE(CreateFile(file, "*.TXT"));
  EXPECT_EQ(IoResult(), 3);
  EXPECT_EQ(PendingIoError(), 0);
}

// What the file job does: the temporary file takes the name of the deleted source.
TEST_F(DosFilesTest, RenameThroughAnAliasGivesBackTheHostName) {
  struct Case {
    const char* host;
    const char* dos;
  };
  const Case cases[] = {
      {"my report.txt", "MYREPO~1.TXT"},
      {"readme.txt", "README.TXT"},
      {"Photo 2021.jpeg", "PHOTO2~1.JPE"},
      // Wildcard characters are fine in a host name the program gives back.
      {"what?.txt", "WHAT_~1.TXT"},
      {"star*.doc", "STAR_~1.DOC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    Make(c.host, "plain");
    Make("my reports.txt", "sibling");  // sorts after "my report.txt"
    const std::vector<std::string> before = FindNames("*.*");
    Make("$$$$$$$$.$$$", "cipher");
    ASSERT_TRUE(EraseFile(c.dos));
    ASSERT_TRUE(RenameFile("$$$$$$$$.$$$", c.dos));
    EXPECT_EQ(Contents(c.host), "cipher");
    EXPECT_FALSE(Exists(c.dos) && std::string(c.dos) != c.host);
    EXPECT_FALSE(Exists("$$$$$$$$.$$$"));
    EXPECT_EQ(FindNames("*.*"), before);
    EXPECT_EQ(PendingIoError(), 0);
    fs::remove(Host(c.host));
    fs::remove(Host("my reports.txt"));
  }
}

TEST_F(DosFilesTest, AliasesStayWhileOtherNamesComeAndGo) {
  Make("my report.txt", "mine");
  EXPECT_EQ(FindNames("*.*"), std::vector<std::string>{"MYREPO~1.TXT"});
  // Another program adds a name that sorts first, while our job holds the alias.
  Make("my report 0.txt", "theirs");
  EXPECT_EQ(FindNames("*.*"), (std::vector<std::string>{"MYREPO~1.TXT", "MYREPO~2.TXT"}));
  EXPECT_EQ(ReadDos("MYREPO~1.TXT"), "mine");
  EXPECT_EQ(ReadDos("MYREPO~2.TXT"), "theirs");
  // Deleted by us, its DOS name still names it: creating it gives the host name back.
  ASSERT_TRUE(EraseFile("MYREPO~1.TXT"));
  EXPECT_EQ(FindNames("*.*"), std::vector<std::string>{"MYREPO~2.TXT"});
  EXPECT_EQ(ReadDos("MYREPO~1.TXT"), "<error 2>");
  DosFile file;
  ASSERT_TRUE(CreateFile(file, "MYREPO~1.TXT"));
  ASSERT_TRUE(CloseFile(file));
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"my report 0.txt", "my report.txt"}));
  // Deleted by someone else, it is forgotten.
  fs::remove(Host("my report.txt"));
  EXPECT_EQ(FindNames("*.*"), std::vector<std::string>{"MYREPO~2.TXT"});
  ASSERT_TRUE(CreateFile(file, "MYREPO~1.TXT"));
  ASSERT_TRUE(CloseFile(file));
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"MYREPO~1.TXT", "my report 0.txt"}));
}

TEST_F(DosFilesTest, RenameNeverReplaces) {
  Make("A.TXT", "a");
  Make("b.txt", "b");
  fs::create_directory(Host("sub"));
  EXPECT_FALSE(RenameFile("A.TXT", "B.TXT"));
  EXPECT_EQ(IoResult(), 5);
  EXPECT_FALSE(RenameFile("A.TXT", "b.txt"));
  EXPECT_EQ(IoResult(), 5);
  EXPECT_FALSE(RenameFile("A.TXT", "SUB"));
  EXPECT_EQ(IoResult(), 5);
  EXPECT_EQ(Contents("A.TXT"), "a");
  EXPECT_EQ(Contents("b.txt"), "b");

  EXPECT_FALSE(RenameFile("MISSING.TXT", "C.TXT"));
  EXPECT_EQ(IoResult(), 2);
  EXPECT_FALSE(RenameFile("A.TXT", "D:\\C.TXT"));
  EXPECT_EQ(IoResult(), 3);
  EXPECT_FALSE(RenameFile("A.TXT", "NOSUCH\\C.TXT"));
  EXPECT_EQ(IoResult(), 3);

  // Into another directory of the drive.
  ASSERT_TRUE(RenameFile("A.TXT", "SUB\\C.TXT"));
  EXPECT_EQ(Contents("sub/C.TXT"), "a");
  ASSERT_TRUE(RenameFile("sub/c.txt", "C:" + root_ + "/moved.txt"));
  EXPECT_EQ(Contents("moved.txt"), "a");
}

// The system's no-replace rename is what refuses: the name may appear after
// it was resolved, so nothing before the call can be trusted to.
TEST_F(DosFilesTest, RenameOntoAnExistingNameFailsAndKeepsBothFiles) {
  struct Case {
    const char* to;    // as typed
    const char* host;  // the entry that stands there
  };
  const Case cases[] = {
      {"b.txt", "b.txt"},                 // the host name exactly
      {"B.TXT", "b.txt"},                 // its DOS name
      {"MYREPO~1.TXT", "my report.txt"},  // an alias
      {"DEAD", "dead"},                   // a dangling link: the link stays
      {"SUB", "sub"},                     // a directory
      {"a.txt", "A.TXT"},                 // the file itself, in another case
  };
  Make("A.TXT", "a");
  Make("b.txt", "b");
  Make("my report.txt", "report");
  ASSERT_EQ(symlink("nowhere", Host("dead").c_str()), 0);
  fs::create_directory(Host("sub"));
  Make("sub/inside", "inside");
  const std::vector<std::string> before = HostNames();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const IoStatus status = TryRenameFile("A.TXT", c.to);
    EXPECT_EQ(status.dosCode, dos_error::kAccessDenied);
    EXPECT_EQ(IoMessage(status), std::string("cannot rename to ") + c.to + ": the name exists");
    EXPECT_FALSE(RenameFile("A.TXT", c.to));
    EXPECT_EQ(IoResult(), dos_error::kAccessDenied);
    EXPECT_EQ(HostNames(), before);
    EXPECT_EQ(Contents("A.TXT"), "a");
  }
  EXPECT_EQ(Contents("b.txt"), "b");
  EXPECT_EQ(Contents("my report.txt"), "report");
  EXPECT_EQ(fs::read_symlink(Host("dead")), "nowhere");
  EXPECT_EQ(Contents("sub/inside"), "inside");
}

// A failed system call: the status keeps the errno, and the message names the
// host path the call was given and the system's reason.
TEST_F(DosFilesTest, AFailedSystemCallIsReportedWithItsHostPathAndReason) {
  const std::string name = std::string(300, 'n') + "\x01.txt";
  DosFile file;
  const IoStatus status = TryCreateFile(file, name);
  EXPECT_EQ(status.dosCode, dos_error::kPathNotFound);
  EXPECT_EQ(status.sysErrno, ENAMETOOLONG);
  EXPECT_EQ(status.path, Host(name));
  const std::string shown = Host(std::string(300, 'n') + "?.txt");
  EXPECT_EQ(IoMessage(status), "cannot create " + shown + ": " + std::strerror(ENAMETOOLONG));
  EXPECT_EQ(PendingIoError(), 0) << "the status form leaves the pending code alone";

  EXPECT_FALSE(CreateFile(file, name));
  EXPECT_EQ(PendingIoMessage(), IoMessage(status));
  EXPECT_EQ(IoResult(), dos_error::kPathNotFound);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(DosFilesTest, StatusFormsGiveTheCodesOfTheDosForms) {
  Make("THERE.TXT", "12345");
  fs::create_directory(Host("dir"));
  DosFile file;
  EXPECT_EQ(TryOpenFile(file, "MISSING.TXT").dosCode, dos_error::kFileNotFound);
  EXPECT_EQ(TryOpenFile(file, "NOSUCH\\THERE.TXT").dosCode, dos_error::kPathNotFound);
  EXPECT_EQ(TryCreateNewFile(file, "THERE.TXT").dosCode, dos_error::kFileExists);
  EXPECT_EQ(TryEraseFile("DIR").dosCode, dos_error::kAccessDenied);
  EXPECT_EQ(TryProbeTextFile("D:THERE.TXT").dosCode, dos_error::kPathNotFound);
  EXPECT_EQ(TryCanReplaceFile("MISSING.TXT").dosCode, dos_error::kFileNotFound);
  EXPECT_TRUE(TryCanReplaceFile("THERE.TXT").Ok());
  std::string fullName = "stale";
  EXPECT_EQ(TryResolvedFileName("DIR", fullName).dosCode, dos_error::kAccessDenied);
  EXPECT_EQ(fullName, "");
  SearchRec rec;
  EXPECT_EQ(TryFindFirst("Z*.*", kAnyEntry, rec).dosCode, dos_error::kNoMoreFiles);
  EXPECT_EQ(TryFindFirst("NOSUCH\\*.*", kAnyEntry, rec).dosCode, dos_error::kPathNotFound);
  int64_t count = -1;
  EXPECT_EQ(TryBlockRead(file, nullptr, 1, count).dosCode, dos_error::kInvalidHandle);
  EXPECT_EQ(PendingIoError(), 0) << "no status form touched the pending code";

  ASSERT_TRUE(TryOpenFile(file, "THERE.TXT").Ok());
  char buffer[8];
  ASSERT_TRUE(TryBlockRead(file, buffer, sizeof buffer, count).Ok());
  EXPECT_EQ(count, 5);
  int64_t size = -1;
  ASSERT_TRUE(TryFileSize(file, size).Ok());
  EXPECT_EQ(size, 5);
  EXPECT_TRUE(TryCloseFile(file).Ok());
  EXPECT_EQ(TryCloseFile(file).dosCode, dos_error::kInvalidHandle);
}

TEST_F(DosFilesTest, MasksAndKindsOfEntries) {
  Make("visible.txt", "12345");
  Make(".hidden", "h");
  fs::create_directory(Host("subdir"));
  fs::create_directory(Host(".git"));
  ASSERT_EQ(mkfifo(Host("pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink("visible.txt", Host("link.txt").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", Host("dead").c_str()), 0);
  ASSERT_EQ(symlink("subdir", Host("linkdir").c_str()), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sockPath = Host("sock");
  ASSERT_LT(sockPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sockPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  EXPECT_EQ(Find("*.*", 32), (std::vector<Found>{{"LINK.TXT", 0x20, 5}, {"VISIBLE.TXT", 0x20, 5}}));
  EXPECT_EQ(Find("*.*", 63), (std::vector<Found>{{"GIT~1", 0x12, 0},
                                                 {"HIDDEN~1", 0x22, 1},
                                                 {"LINK.TXT", 0x20, 5},
                                                 {"LINKDIR", 0x10, 0},
                                                 {"SUBDIR", 0x10, 0},
                                                 {"VISIBLE.TXT", 0x20, 5}}));
  EXPECT_EQ(Find("*.*", 0x10), (std::vector<Found>{{"LINK.TXT", 0x20, 5},
                                                   {"LINKDIR", 0x10, 0},
                                                   {"SUBDIR", 0x10, 0},
                                                   {"VISIBLE.TXT", 0x20, 5}}));
  EXPECT_TRUE(Find("PIPE", 63).empty());
  EXPECT_TRUE(Find("DEAD", 63).empty());
  EXPECT_TRUE(Find("SOCK", 63).empty());

  // Opening one of them fails at once; nothing waits on the FIFO.
  DosFile file;
  for (const char* name : {"PIPE", "SOCK", "SUBDIR", "LINKDIR"}) {
    EXPECT_FALSE(OpenFile(file, name)) << name;
    EXPECT_EQ(IoResult(), 5) << name;
    EXPECT_FALSE(ProbeTextFile(name)) << name;
    EXPECT_EQ(IoResult(), 5) << name;
    EXPECT_FALSE(CreateFile(file, name)) << name;
    EXPECT_EQ(IoResult(), 5) << name;
    EXPECT_FALSE(EraseFile(name)) << name;
    EXPECT_EQ(IoResult(), 5) << name;
  }
  EXPECT_FALSE(OpenFile(file, "DEAD"));
  EXPECT_EQ(IoResult(), 2);
  EXPECT_FALSE(CreateFile(file, "DEAD"));  // never creates the file a dangling link names
  EXPECT_EQ(IoResult(), 5);
  EXPECT_FALSE(Exists("nowhere"));

  // A link to a file is that file.
  EXPECT_EQ(ReadDos("LINK.TXT"), "12345");
  EXPECT_EQ(ResolvedFileName("LINK.TXT"), CurrentDirectory() + "\\VISIBLE.TXT");
  EXPECT_EQ(ResolvedFileName("DEAD"), "");
  EXPECT_EQ(ResolvedFileName("SUBDIR"), "");
  EXPECT_EQ(ResolvedFileName("PIPE"), "");
  EXPECT_EQ(ResolvedFileName("MISSING"), "");
  // Deleting the link deletes the link, not its file.
  ASSERT_TRUE(EraseFile("LINK.TXT"));
  EXPECT_TRUE(Exists("visible.txt"));
  EXPECT_FALSE(Exists("link.txt"));
  close(sock);
}

TEST_F(DosFilesTest, ReadOnlyIsRefusedAlsoForRoot) {
  Make("locked.txt", "keep me");
  ASSERT_EQ(chmod(Host("locked.txt").c_str(), 0444), 0);
  DosFile file;
  EXPECT_FALSE(OpenFile(file, "LOCKED.TXT"));
  EXPECT_EQ(IoResult(), 5);
  EXPECT_FALSE(CreateFile(file, "LOCKED.TXT"));
  EXPECT_EQ(IoResult(), 5);
  EXPECT_FALSE(EraseFile("LOCKED.TXT"));
  EXPECT_EQ(IoResult(), 5);
  EXPECT_EQ(Contents("locked.txt"), "keep me");
  EXPECT_TRUE(ProbeTextFile("LOCKED.TXT"));
  EXPECT_EQ(Find("*.*", 32), (std::vector<Found>{{"LOCKED.TXT", 0x21, 7}}));
}

TEST_F(DosFilesTest, WildcardsInADirectory) {
  for (const char* name : {"README", "README.TXT", "A.B", "notes.md", "AB.TXT", "x.txt"})
    Make(name);
  fs::create_directory(Host("Sub"));
  Make("Sub/one.txt");
  Make("Sub/two.doc");
  struct Case {
    std::string pattern;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"*.*", {"A.B", "AB.TXT", "NOTES.MD", "README", "README.TXT", "X.TXT"}},
      {"*", {"README"}},
      {"*.TXT", {"AB.TXT", "README.TXT", "X.TXT"}},
      {"?.*", {"A.B", "X.TXT"}},
      {"??.TXT", {"AB.TXT", "X.TXT"}},
      {"R*.*", {"README", "README.TXT"}},
      {"*.?", {"A.B", "README"}},  // "?" also stands for no extension
      {"Z*.*", {}},
      {"SUB\\*.*", {"ONE.TXT", "TWO.DOC"}},
      {"sub/*.T*", {"ONE.TXT"}},
      {"C:" + root_ + "\\SUB\\*.DOC", {"TWO.DOC"}},
  };
  for (const Case& c : cases) EXPECT_EQ(FindNames(c.pattern), c.names) << c.pattern;
  SearchRec rec;
  ASSERT_EQ(FindFirst("A.B", 32, rec), 0);
  EXPECT_EQ(FindNext(rec), 18);
  EXPECT_EQ(FindNext(rec), 18) << "a finished search stays finished";
  EXPECT_EQ(FindFirst("Z*.*", 32, rec), 18);
  EXPECT_EQ(FindNext(rec), 18);
  EXPECT_EQ(FindFirst("NOSUCH\\*.*", 32, rec), 3);
  EXPECT_EQ(FindFirst("D:\\*.*", 32, rec), 3);
  EXPECT_EQ(PendingIoError(), 0) << "searches leave the pending code alone";
}

TEST_F(DosFilesTest, BlockReadWriteAndCut) {
  DosFile file;
  ASSERT_TRUE(CreateFile(file, "DATA.BIN"));
  ASSERT_TRUE(BlockWrite(file, "0123456", 7));
  ASSERT_TRUE(CloseFile(file));
  ASSERT_TRUE(OpenFile(file, "DATA.BIN"));
  char buffer[8];
  EXPECT_EQ(BlockRead(file, buffer, 5), 5);
  EXPECT_EQ(BlockRead(file, buffer, 5), 2);
  EXPECT_EQ(BlockRead(file, buffer, 5), 0);
  ASSERT_TRUE(CloseFile(file));
  // Cut where reading stopped.
  ASSERT_TRUE(OpenFile(file, "DATA.BIN"));
  EXPECT_EQ(BlockRead(file, buffer, 3), 3);
  ASSERT_TRUE(TruncateFile(file));
  EXPECT_EQ(FileSize(file), 3);
  ASSERT_TRUE(FlushFile(file));
  ASSERT_TRUE(CloseFile(file));
  EXPECT_TRUE(FlushDirectoryOf("DATA.BIN"));
  EXPECT_EQ(Contents("DATA.BIN"), "012");

  // A closed file refuses politely.
  EXPECT_EQ(BlockRead(file, buffer, 5), -1);
  EXPECT_EQ(IoResult(), 6);
  EXPECT_FALSE(CloseFile(file));
  EXPECT_EQ(IoResult(), 6);

  // Move-only: the moved-to file owns the descriptor.
  ASSERT_TRUE(OpenFile(file, "DATA.BIN"));
  DosFile other = std::move(file);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(BlockRead(other, buffer, 8), 3);
  EXPECT_TRUE(CloseFile(other));
}

// In a child: a file size limit, then a block that crosses it.
[[noreturn]] void WriteBeyondTheLimit() {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  DosFile file;
  if (!CreateFile(file, "BIG.BIN")) std::_Exit(1);
  static char block[5120];
  const bool written = BlockWrite(file, block, sizeof block);
  std::_Exit(written ? 0 : IoResult());
}

TEST_F(DosFilesTest, WriteAtTheFileSizeLimitIsAWriteError) {
  EXPECT_EXIT(WriteBeyondTheLimit(), ::testing::ExitedWithCode(101), "");
  EXPECT_EQ(fs::file_size(Host("BIG.BIN")), 4096u);
}

TEST_F(DosFilesTest, PendingCodeRules) {
  DosFile file;
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_FALSE(OpenFile(file, "MISSING.TXT"));
  EXPECT_EQ(PendingIoError(), 2);
  EXPECT_FALSE(OpenFile(file, "NOSUCH\\MISSING.TXT"));
  EXPECT_EQ(PendingIoError(), 3) << "a later failure replaces the code";
  Make("THERE.TXT");
  ASSERT_TRUE(OpenFile(file, "THERE.TXT"));
  EXPECT_EQ(PendingIoError(), 3) << "a success leaves it";
  EXPECT_NE(PendingIoMessage().find("NOSUCH"), std::string::npos) << PendingIoMessage();
  EXPECT_EQ(IoResult(), 3);
  EXPECT_EQ(IoResult(), 0) << "taking it clears it";
  EXPECT_TRUE(CloseFile(file));
}

TEST_F(DosFilesTest, ProbeTextFile) {
  Make("there.txt", "x");
  fs::create_directory(Host("dir"));
  EXPECT_TRUE(ProbeTextFile(""));
  EXPECT_TRUE(ProbeTextFile("THERE.TXT"));
  EXPECT_EQ(PendingIoError(), 0);
  struct Case {
    const char* name;
    int code;
  };
  const Case failures[] = {
      {"MISSING.TXT", 2}, {"DIR", 5}, {"NOSUCH\\THERE.TXT", 3}, {"D:THERE.TXT", 3}, {"..", 5}};
  for (const Case& c : failures) {
    EXPECT_FALSE(ProbeTextFile(c.name)) << c.name;
    EXPECT_EQ(IoResult(), c.code) << c.name;
  }
  // Cut to 79 characters first.
  const std::string longName = std::string(70, 'x') + ".txt" + std::string(40, 'y');
  Make(longName.substr(0, 79));
  EXPECT_TRUE(ProbeTextFile(longName));
}

TEST_F(DosFilesTest, DrivePrefixes) {
  Make("file.txt", "data");
  EXPECT_EQ(ReadDos("C:" + root_ + "/FILE.TXT"), "data");
  EXPECT_EQ(ReadDos("c:" + root_ + "\\file.txt"), "data");
  EXPECT_EQ(ReadDos("C:FILE.TXT"), "data");  // the drive's current directory
  EXPECT_EQ(ReadDos("D:\\FILE.TXT"), "<error 3>");
  EXPECT_EQ(ReadDos("D:FILE.TXT"), "<error 3>");
  DosFile probe;
  EXPECT_FALSE(OpenFile(probe, "D:FILE.TXT"));
  EXPECT_NE(PendingIoMessage().find("no such drive"), std::string::npos) << PendingIoMessage();
  IoResult();
  DosFile file;
  EXPECT_FALSE(CreateFile(file, "B:NEW.TXT"));
  EXPECT_EQ(IoResult(), 3);
  EXPECT_FALSE(EraseFile("A:FILE.TXT"));
  EXPECT_EQ(IoResult(), 3);
  EXPECT_EQ(HostNames(), std::vector<std::string>{"file.txt"});
}

TEST_F(DosFilesTest, CurrentDirectoryInDosForm) {
  fs::create_directories(Host("My Docs/sub"));
  Make("My Docs/sub/f.txt", "deep");
  ASSERT_EQ(chdir(Host("My Docs/sub").c_str()), 0);
  const std::string dir = CurrentDirectory();
  EXPECT_EQ(dir.substr(0, 3), "C:\\");
  EXPECT_EQ(dir.substr(dir.size() - 13), "\\MYDOCS~1\\SUB") << dir;
  EXPECT_EQ(ReadDos(dir + "\\F.TXT"), "deep");
  EXPECT_EQ(ReadDos("..\\SUB\\.\\F.TXT"), "deep");
  EXPECT_EQ(ResolvedFileName("f.txt"), dir + "\\F.TXT");
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(CurrentDirectory(), "C:\\");
  EXPECT_EQ(ReadDos("C:\\..\\" + dir.substr(3) + "\\F.TXT"), "deep");
}

TEST_F(DosFilesTest, FilesOver4GiBHaveTheir64BitSize) {
  const int64_t size = (int64_t{5} << 30) + 7;
  Make("sparse.bin");
  ASSERT_EQ(truncate(Host("sparse.bin").c_str(), size), 0);
  const std::vector<Found> found = Find("SPARSE.BIN", 63);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].size, size);
  DosFile file;
  ASSERT_TRUE(OpenFile(file, "SPARSE.BIN"));
  EXPECT_EQ(FileSize(file), size);
  EXPECT_TRUE(CloseFile(file));
}

TEST_F(DosFilesTest, SearchTimesComeFromTheFile) {
  Make("dated.txt");
  struct tm local {};
  local.tm_year = 2005 - 1900;
  local.tm_mon = 1;
  local.tm_mday = 1;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 31;
  local.tm_isdst = -1;
  const time_t when = mktime(&local);
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Host("dated.txt").c_str(), times, 0), 0);
  SearchRec rec;
  ASSERT_EQ(FindFirst("DATED.TXT", 63, rec), 0);
  EXPECT_EQ(UnpackTime(rec.time), (DateTime{2005, 2, 1, 13, 45, 30}));
  const timespec old[2] = {{0, 0}, {0, 0}};  // 1970: before what DOS can hold
  ASSERT_EQ(utimensat(AT_FDCWD, Host("dated.txt").c_str(), old, 0), 0);
  ASSERT_EQ(FindFirst("DATED.TXT", 63, rec), 0);
  EXPECT_EQ(UnpackTime(rec.time), (DateTime{1980, 1, 1, 0, 0, 0}));
}

TEST(DosTime, PackAndUnpack) {
  struct Case {
    DateTime in;
    uint32_t packed;
    DateTime out;
  };
  const Case cases[] = {
      {{1980, 1, 1, 0, 0, 0}, 0x00210000u, {1980, 1, 1, 0, 0, 0}},
      {{2005, 2, 1, 13, 45, 31},
       (25u << 25 | 2u << 21 | 1u << 16 | 13u << 11 | 45u << 5 | 15u),
       {2005, 2, 1, 13, 45, 30}},
      {{2107, 12, 31, 23, 59, 58}, 0xFF9FBF7Du, {2107, 12, 31, 23, 59, 58}},
      {{1979, 12, 31, 23, 59, 59}, 0x00210000u, {1980, 1, 1, 0, 0, 0}},
      {{1900, 6, 6, 6, 6, 6}, 0x00210000u, {1980, 1, 1, 0, 0, 0}},
      {{2108, 1, 1, 0, 0, 0}, 0xFF9FBF7Du, {2107, 12, 31, 23, 59, 58}},
      {{2038, 1, 19, 3, 14, 8}, PackTime({2038, 1, 19, 3, 14, 8}), {2038, 1, 19, 3, 14, 8}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackTime(c.in), c.packed) << c.in.year;
    EXPECT_EQ(UnpackTime(c.packed), c.out) << c.in.year;
  }
  EXPECT_EQ(UnpackTime(PackHostTime(-(int64_t{1} << 50))), (DateTime{1980, 1, 1, 0, 0, 0}));
  EXPECT_EQ(UnpackTime(PackHostTime(int64_t{1} << 50)), (DateTime{2107, 12, 31, 23, 59, 58}));
  EXPECT_EQ(UnpackTime(PackHostTime(int64_t{1} << 33)), (DateTime{2107, 12, 31, 23, 59, 58}));
}

}  // namespace
}  // namespace quillock::platform
