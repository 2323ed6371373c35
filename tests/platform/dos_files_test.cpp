/*
 * Builds real host files in a scratch directory, then looks for them and opens them by DOS name,
 * comparing what comes back with what was put there. Files are made and listed through plain host
 * paths, so the code under test meets a directory it did not write itself. Searches run from
 * FindFirst through FindNext until a nonzero status; lookups go through TryLocateDosFile, whose
 * host directory and name are then opened directly. Aliases already shown are remembered, so
 * within a test the order of searches, lookups and changes is part of what is checked. The last
 * test covers packed times alone and touches no files.
 */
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
  // Bits as the expectations use them: 0x20 file, 0x10 directory, 0x02 hidden, 0x01 read-only. A
  // hidden directory is therefore 0x12.
  uint8_t attr;
  int64_t size;
  friend bool operator==(const Found&, const Found&) = default;
};

// GoogleTest finds this by its name and argument type when a comparison fails. Without the int()
// the attribute would be printed as a character.
void PrintTo(const Found& f, std::ostream* os) {
  *os << f.name << "/" << int(f.attr) << "/" << f.size;
}

// Every test runs in a fresh directory of its own as the current directory.
class DosFilesTest : public ::testing::Test {
 protected:
  // A fatal failure in here keeps the test body from running, so no test works outside a scratch
  // directory.
  void SetUp() override {
    ASSERT_FALSE(scratch_.Path().empty());
    root_ = scratch_.Path().string();
    // Called for its effect only: a code left pending by an earlier test in the same process would
    // upset the checks that expect 0.
    IoResult();
  }

  std::string Host(const std::string& relative) const { return root_ + "/" + relative; }

  // The stream is a temporary, closed at the end of the statement, so the full size is on disk
  // before the next search. An existing file is emptied first. The directory in the path has to
  // exist already, since a failed open is not reported here.
  void Make(const std::string& relative, const std::string& content = "") const {
    std::ofstream(Host(relative), std::ios::binary) << content;
  }

  std::string Contents(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Directory iteration has no defined order, hence the sort. It goes by bytes, so capitals come
  // before small letters: README.TXT before Readme.txt.
  std::vector<std::string> HostNames(const std::string& relative = ".") const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(Host(relative))) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Gathers a whole search into a list. The status that ends it is dropped, so a missing directory
  // looks the same as no match; tests that care about the code call FindFirst themselves.
  static std::vector<Found> Find(const std::string& pattern, uint8_t mask) {
    std::vector<Found> out;
    SearchRec rec;
    for (int status = FindFirst(pattern, mask, rec); status == 0; status = FindNext(rec))
      out.push_back({rec.name, rec.attr, rec.size});
    return out;
  }

  // The default mask 32 lets in ordinary files but no directories or hidden entries.
  static std::vector<std::string> FindNames(const std::string& pattern, uint8_t mask = 32) {
    std::vector<std::string> out;
    for (const Found& f : Find(pattern, mask)) out.push_back(f.name);
    return out;
  }

  // Content of the file a DOS name leads to, as a job on the typed name
  // finds it, or "<error N>".
  static std::string ReadDos(std::string_view name) {
    HostEntry entry;
    const IoStatus status = TryLocateDosFile(name, entry);
    if (!status.Ok()) return "<error " + std::to_string(status.dosCode) + ">";
    // The entry carries the exact spelling on the host, so the file is opened without a second
    // search for the name.
    std::ifstream in(entry.directory + "/" + entry.name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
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
  // The numbers hold only with these files together in one directory, and go by the byte order of
  // the host names. "Case.c" sorts before "case.C" and gets ~1; "my report.txt" comes before "my
  // report2.txt" because '.' is below '2'. The real file LONGNA~1.DOC keeps its own name, so
  // "longname document.doc" has to take ~2. The two bytes of the accented letter become one
  // underscore.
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
  // Each file holds its own host name, so a lookup that lands on the wrong file shows in the
  // content.
  for (const Case& c : cases) Make(c.host, std::string("content of ") + c.host);

  std::vector<std::string> expected;
  for (const Case& c : cases) expected.push_back(c.dos);
  // Searches give their matches in the order of the DOS names, not in that of the table.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FindNames("*.*"), expected);
  EXPECT_EQ(FindNames("*.*"), expected) << "the same directory gives the same names";

  for (const Case& c : cases) {
    const std::string content = std::string("content of ") + c.host;
    EXPECT_EQ(ReadDos(c.dos), content) << c.dos;
    // The names in the table are in capitals, so each is tried here with a dot at its end, as
    // "README.TXT.", which must not change the file found.
    EXPECT_EQ(ReadDos(UpperAscii(c.dos) == c.dos ? std::string(c.dos) + "." : c.dos), content);
    std::string lower = c.dos;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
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
  // Kept in the order of the DOS names, since the matches are compared with it by index.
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
  // The first two reach the same directory, once by its alias and once by drive, full path and
  // long name in another case. Both must report it as the host spells it, "My Docs".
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
    // The root holds one ordinary file; "My Docs" beside it is a directory, which this mask leaves
    // out.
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

  // '0' is below 'o', so numbering afresh would give this file LONGNA~1.TXT and move the older one
  // to ~2.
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
  // The path now leads to a different directory under the same name. A listing kept by name alone
  // would still answer "old a".
  EXPECT_EQ(ReadDos("SUBDIR~1\\A.TXT"), "new a");
  EXPECT_EQ(ReadDos("OLDDIR~1\\A.TXT"), "old a");
}

// Both names become README.TXT in capitals, so neither can be shown that way and each gets a
// number, in byte order. The bare name is still accepted where it is exactly the name on the host.
TEST_F(DosFilesTest, NamesDifferingOnlyByCaseNeedTheirAliases) {
  Make("README.TXT", "upper");
  Make("Readme.txt", "mixed");
  EXPECT_EQ(FindNames("*.*"), (std::vector<std::string>{"README~1.TXT", "README~2.TXT"}));
  EXPECT_EQ(ReadDos("README~1.TXT"), "upper");
  EXPECT_EQ(ReadDos("README~2.TXT"), "mixed");
  EXPECT_EQ(ReadDos("README.TXT"), "upper");  // the exact host name
  // Neither name matches exactly: refuse to guess.
  EXPECT_EQ(ReadDos("readme.TXT"), "<error 2>");
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"README.TXT", "Readme.txt"}));
}

// A typed 8.3 name in a directory too large to read for it is looked up by
// its spellings in upper and lower case. Whatever the directory's size, each
// step of what a user and other programs do must show the same DOS names and
// reach the same files.
TEST_F(DosFilesTest, ANameInALargeDirectoryLeadsWhereItDoesInASmallOne) {
  // Plays one fixed series of steps in the given directory and records each as "what -> result".
  // Two runs can then be compared as lists, and a difference names its step. Later steps rely on
  // the aliases and files left by earlier ones, so their order matters.
  const auto observe = [&](const std::string& dir) {
    const std::string p = dir + "\\";
    std::vector<std::string> seen;
    const auto look = [&](const std::string& what, std::string value) {
      seen.push_back(what + " -> " + std::move(value));
    };
    const auto found = [&](const std::string& pattern, uint8_t mask = 32) {
      std::string all;
      for (const Found& f : Find(p + pattern, mask)) {
        // The closing space separates matches; a search that finds nothing gives an empty string.
        all += f.name + "/" + std::to_string(f.attr) + "/" + std::to_string(f.size) + " ";
      }
      return all;
    };
    // Only spellings of readme.txt are kept, because the large directory also holds thousands of
    // filler names that the small one lacks.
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
    // The wildcard search shows both files under their aliases before one is deleted, so the steps
    // after the deletion also test what was remembered.
    look("two spellings: aliases", found("README*.*"));
    look("two spellings: exact", ReadDos(p + "README.TXT"));
    look("two spellings: neither", ReadDos(p + "readme.TXT"));
    look("two spellings: find", found("README.TXT"));

    fs::remove(Host(dir + "/README.TXT"));  // by another program
    look("its alias kept: find", found("README.TXT"));
    look("its alias kept: open", ReadDos(p + "README.TXT"));

    fs::remove(Host(dir + "/readme.txt"));  // the other one goes too
    look("none left: find", found("README.TXT"));
    look("none left: open", ReadDos(p + "README.TXT"));
    Make(dir + "/ReadMe.txt", "theirs");  // another program's
    look("another's since: find", found("README.TXT"));
    look("another's since: open", ReadDos(p + "README.TXT"));
    look("host names", readmes());

    fs::create_directory(Host(dir + "/notes.dir"));
    look("a directory: files", found("NOTES.DIR"));
    look("a directory: any", found("NOTES.DIR", kAnyEntry));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
    // return its list.
    EXPECT_EQ(symlink("ReadMe.txt", Host(dir + "/link.txt").c_str()), 0);
    look("a link: find", found("LINK.TXT"));
    look("a link: open", ReadDos(p + "Link.txt"));
    return seen;
  };

  fs::create_directory(Host("small"));
  fs::create_directory(Host("large"));
  // The names run from f100000 to f105999, valid 8.3 names without letters in common with README.
  // They are there to make the directory itself big.
  for (int i = 0; i < 6000; ++i) Make("large/f" + std::to_string(100000 + i));
  // Large enough that a name of nine letters is looked up by its spellings.
  struct stat large {};
  ASSERT_EQ(stat(Host("large").c_str(), &large), 0);
  // README.TXT has nine letters, each in either case, which makes 2^9 = 512 spellings. At 64 bytes
  // for each, the directory has to measure at least 32768 bytes. Below that both runs would take
  // the same way and their agreement would prove nothing.
  ASSERT_GE(large.st_size, int64_t{64} << 9);

  const std::vector<std::string> small = observe("small");
  EXPECT_EQ(observe("large"), small);
  ASSERT_GE(small.size(), 3u);
  // Agreement alone would also hold if both runs were wrong alike, so the first steps are pinned
  // to known results: attribute 32 and the 5 bytes of "lower".
  EXPECT_EQ(small[0], "one spelling: find -> README.TXT/32/5 ");
  EXPECT_EQ(small[1], "one spelling: open -> lower");
  EXPECT_EQ(small[2], "another case: open -> lower");
}

TEST_F(DosFilesTest, AliasesStayWhileOtherNamesComeAndGo) {
  Make("my report.txt", "mine");
  // This search is what hands out ~1. A space is below '.', so the file added next would have got
  // that number had it been there from the start.
  EXPECT_EQ(FindNames("*.*"), std::vector<std::string>{"MYREPO~1.TXT"});
  // Another program adds a name that sorts first, while our job holds the alias.
  Make("my report 0.txt", "theirs");
  EXPECT_EQ(FindNames("*.*"), (std::vector<std::string>{"MYREPO~1.TXT", "MYREPO~2.TXT"}));
  EXPECT_EQ(ReadDos("MYREPO~1.TXT"), "mine");
  EXPECT_EQ(ReadDos("MYREPO~2.TXT"), "theirs");
  // Deleted, it is forgotten; the other name keeps its alias.
  fs::remove(Host("my report.txt"));
  // The gap left at ~1 is not closed, as a job may still hold the alias ~2.
  EXPECT_EQ(FindNames("*.*"), std::vector<std::string>{"MYREPO~2.TXT"});
  EXPECT_EQ(ReadDos("MYREPO~1.TXT"), "<error 2>");
  EXPECT_EQ(ReadDos("MYREPO~2.TXT"), "theirs");
}

TEST_F(DosFilesTest, StatusFormsLeaveThePendingCodeAlone) {
  Make("THERE.TXT", "12345");
  HostEntry entry;
  EXPECT_EQ(TryLocateDosFile("MISSING.TXT", entry).dosCode, dos_error::kFileNotFound);
  EXPECT_EQ(TryLocateDosFile("NOSUCH\\THERE.TXT", entry).dosCode, dos_error::kPathNotFound);
  // The parent exists but is a directory, so the answer is access denied and not file not found.
  EXPECT_EQ(TryLocateDosFile("..", entry).dosCode, dos_error::kAccessDenied);
  EXPECT_EQ(TryProbeTextFile("D:THERE.TXT").dosCode, dos_error::kPathNotFound);
  SearchRec rec;
  EXPECT_EQ(TryFindFirst("Z*.*", kAnyEntry, rec).dosCode, dos_error::kNoMoreFiles);
  EXPECT_EQ(TryFindFirst("NOSUCH\\*.*", kAnyEntry, rec).dosCode, dos_error::kPathNotFound);
  DosFile file;
  int64_t count = -1;
  // The file was never opened and the buffer is null, so the handle must be refused before
  // anything is read into the buffer.
  EXPECT_EQ(TryBlockRead(file, nullptr, 1, count).dosCode, dos_error::kInvalidHandle);
  EXPECT_EQ(TryCloseFile(file).dosCode, dos_error::kInvalidHandle);
  EXPECT_EQ(IoResult(), 0) << "no status form touched the pending code";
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
  // The path needs room for its closing zero as well, hence strictly less; the strcpy below relies
  // on this check.
  ASSERT_LT(sockPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sockPath.c_str());
  // Binding is what creates the socket's entry in the directory.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  EXPECT_EQ(Find("*.*", 32), (std::vector<Found>{{"LINK.TXT", 0x20, 5}, {"VISIBLE.TXT", 0x20, 5}}));
  // Mask 63 adds directories and hidden entries. A leading dot makes an entry hidden and is
  // dropped from its DOS name, which then needs a number. The FIFO, the socket and the dead link
  // are left out even here, while a working link shows the kind and size of its target.
  EXPECT_EQ(Find("*.*", 63), (std::vector<Found>{{"GIT~1", 0x12, 0},
                                                 {"HIDDEN~1", 0x22, 1},
                                                 {"LINK.TXT", 0x20, 5},
                                                 {"LINKDIR", 0x10, 0},
                                                 {"SUBDIR", 0x10, 0},
                                                 {"VISIBLE.TXT", 0x20, 5}}));
  // The mask adds kinds and does not select them: ordinary files come although 0x20 is not set,
  // and hidden ones stay out because 0x02 is not.
  EXPECT_EQ(Find("*.*", 0x10), (std::vector<Found>{{"LINK.TXT", 0x20, 5},
                                                   {"LINKDIR", 0x10, 0},
                                                   {"SUBDIR", 0x10, 0},
                                                   {"VISIBLE.TXT", 0x20, 5}}));
  EXPECT_TRUE(Find("PIPE", 63).empty());
  EXPECT_TRUE(Find("DEAD", 63).empty());
  EXPECT_TRUE(Find("SOCK", 63).empty());

  // Probing one of them fails at once; nothing waits on the FIFO.
  for (const char* name : {"PIPE", "SOCK", "SUBDIR", "LINKDIR"}) {
    EXPECT_FALSE(ProbeTextFile(name)) << name;
    EXPECT_EQ(IoResult(), 5) << name;
  }
  EXPECT_FALSE(ProbeTextFile("DEAD"));
  // A dead link counts as a missing file, code 2, unlike the entries above, which exist but cannot
  // be opened as text and give 5.
  EXPECT_EQ(IoResult(), 2);

  // A link to a file is that file.
  EXPECT_EQ(ReadDos("LINK.TXT"), "12345");
  HostEntry entry;
  ASSERT_TRUE(TryLocateDosFile("LINK.TXT", entry).Ok());
  // The entry names the target and not the link. The directory is compared in canonical form
  // because the scratch path may itself run through a link.
  EXPECT_EQ(entry, (HostEntry{fs::canonical(root_).string(), "visible.txt"}));
  close(sock);
}

// Read-only is the owner's write bit, whoever runs the program.
TEST_F(DosFilesTest, AReadOnlyFileIsListedAsSoAndProbes) {
  Make("locked.txt", "keep me");
  ASSERT_EQ(chmod(Host("locked.txt").c_str(), 0444), 0);
  EXPECT_TRUE(ProbeTextFile("LOCKED.TXT"));
  // 0x21 is the file bit 0x20 plus read-only 0x01, and 7 is the length of "keep me".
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
  // Code 18 means no more files and also answers a first search without a match. A directory or
  // drive that does not exist gives 3 instead.
  EXPECT_EQ(FindFirst("Z*.*", 32, rec), 18);
  EXPECT_EQ(FindNext(rec), 18);
  EXPECT_EQ(FindFirst("NOSUCH\\*.*", 32, rec), 3);
  EXPECT_EQ(FindFirst("D:\\*.*", 32, rec), 3);
  EXPECT_EQ(IoResult(), 0) << "searches leave the pending code alone";
}

TEST_F(DosFilesTest, ProbeTextFile) {
  Make("there.txt", "x");
  fs::create_directory(Host("dir"));
  // An empty name is accepted without any file behind it.
  EXPECT_TRUE(ProbeTextFile(""));
  EXPECT_TRUE(ProbeTextFile("THERE.TXT"));
  EXPECT_EQ(IoResult(), 0);
  struct Case {
    const char* name;
    int code;
  };
  // Code 2 is a missing file in a directory that exists, 3 a missing directory or drive, 5
  // something that is there but is a directory.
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
  HostEntry entry;
  EXPECT_EQ(IoMessage(TryLocateDosFile("D:FILE.TXT", entry)),
            "cannot open D:FILE.TXT: no such drive");
  // The refused D: names must not have left a file behind under some literal spelling.
  EXPECT_EQ(HostNames(), std::vector<std::string>{"file.txt"});
}

TEST_F(DosFilesTest, CurrentDirectoryInDosForm) {
  fs::create_directories(Host("My Docs/sub"));
  Make("My Docs/sub/f.txt", "deep");
  ASSERT_EQ(chdir(Host("My Docs/sub").c_str()), 0);
  const std::string dir = CurrentDirectory();
  EXPECT_EQ(dir.substr(0, 3), "C:\\");
  // The expected ending has 1 + 8 + 1 + 3 = 13 characters. What stands before it depends on where
  // the scratch directory lies.
  EXPECT_EQ(dir.substr(dir.size() - 13), "\\MYDOCS~1\\SUB") << dir;
  EXPECT_EQ(ReadDos(dir + "\\F.TXT"), "deep");
  EXPECT_EQ(ReadDos("..\\SUB\\.\\F.TXT"), "deep");
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(CurrentDirectory(), "C:\\");
  // substr(3) takes off "C:\" so that the path can be put behind "C:\..\". Going up from the root
  // stays at the root, so the same file is reached.
  EXPECT_EQ(ReadDos("C:\\..\\" + dir.substr(3) + "\\F.TXT"), "deep");
}

TEST_F(DosFilesTest, FilesOver4GiBHaveTheir64BitSize) {
  // 5 GiB plus 7 bytes is 5368709127. Kept in 32 bits it would shrink to 1073741831, so a size cut
  // anywhere on the way shows.
  const int64_t size = (int64_t{5} << 30) + 7;
  Make("sparse.bin");
  // Lengthens the file without writing data, so on a file system with sparse files it takes hardly
  // any space.
  ASSERT_EQ(truncate(Host("sparse.bin").c_str(), size), 0);
  const std::vector<Found> found = Find("SPARSE.BIN", 63);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].size, size);
}

TEST_F(DosFilesTest, SearchTimesComeFromTheFile) {
  Make("dated.txt");
  struct tm local {};
  local.tm_year = 2005 - 1900;
  // Months count from 0 here, so 1 is February, while DateTime counts from 1.
  local.tm_mon = 1;
  local.tm_mday = 1;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 31;
  // Leaves it to mktime to find out whether summer time applies on that date.
  local.tm_isdst = -1;
  const time_t when = mktime(&local);
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Host("dated.txt").c_str(), times, 0), 0);
  SearchRec rec;
  ASSERT_EQ(FindFirst("DATED.TXT", 63, rec), 0);
  // DOS keeps seconds in steps of two: 31 is stored as 15 and comes back as 30.
  EXPECT_EQ(UnpackTime(rec.time), (DateTime{2005, 2, 1, 13, 45, 30}));
  const timespec old[2] = {{0, 0}, {0, 0}};  // 1970: before what DOS can hold
  ASSERT_EQ(utimensat(AT_FDCWD, Host("dated.txt").c_str(), old, 0), 0);
  ASSERT_EQ(FindFirst("DATED.TXT", 63, rec), 0);
  // Times before 1980 are raised to the first moment the format can hold.
  EXPECT_EQ(UnpackTime(rec.time), (DateTime{1980, 1, 1, 0, 0, 0}));
}

TEST(DosTime, PackAndUnpack) {
  struct Case {
    DateTime in;
    uint32_t packed;
    DateTime out;
  };
  // From the top, the fields are the year since 1980 at bit 25, month at 21, day at 16, hour at
  // 11, minute at 5 and half the seconds at 0. The first moment is thus 1 << 21 | 1 << 16 =
  // 0x00210000. Years outside 1980 to 2107 are moved to the nearest end, with the whole date and
  // time replaced. The 2038 row checks the round trip just past the range of a signed 32-bit time
  // in UTC.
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
  // 2^33 seconds is about 272 years, which leads to 2242: an ordinary date for the host, yet past
  // the last year DOS can hold.
  EXPECT_EQ(UnpackTime(PackHostTime(int64_t{1} << 33)), (DateTime{2107, 12, 31, 23, 59, 58}));
}

}  // namespace
}  // namespace quillock::platform
