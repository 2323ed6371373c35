// The search for the first ordinary files of a large directory, which holds
// only the entries it gives, against the alias rule applied to the whole
// directory and against the search over a whole listing.
#include "platform/dos_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "support/scratch_dir.h"

namespace quillock::platform {
namespace {

namespace fs = std::filesystem;
using quillock::testing::ScratchDirectory;

struct Named {
  std::string dos;
  std::string host;
  friend bool operator==(const Named&, const Named&) = default;
};

std::ostream& operator<<(std::ostream& out, const Named& n) {
  return out << n.dos << "=" << n.host;
}

std::string Numbered(const char* format, int i) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, i);
  return buffer;
}

// What a search for ordinary files gives, in its order, by the alias rule
// over every name of the directory.
std::vector<Named> ByTheRule(const fs::path& dir) {
  std::vector<std::string> hosts;
  for (const auto& e : fs::directory_iterator(dir)) hosts.push_back(e.path().filename().string());
  std::sort(hosts.begin(), hosts.end());
  const std::vector<std::string> dos = AssignDosNames(hosts);
  std::vector<Named> out;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    std::error_code ec;
    if (hosts[i].front() == '.' || dos[i].empty() || !fs::is_regular_file(dir / hosts[i], ec))
      continue;
    out.push_back({dos[i], hosts[i]});
  }
  std::sort(out.begin(), out.end(), [](const Named& a, const Named& b) { return a.dos < b.dos; });
  return out;
}

// The entries the bounded walk gives (the first `limit`), in its order;
// `walked` says whether it could decide the names without a whole listing.
std::vector<Named> Walked(const fs::path& dir, bool& walked, const WalkLimits& limits = {},
                          std::size_t limit = 100000) {
  std::vector<Named> out;
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  walked = WalkFilesInDosOrder(fd, limits, [&](const detail::DirEntry& e) {
    std::error_code ec;
    if (fs::is_regular_file(dir / e.host, ec)) out.push_back({e.dos, e.host});
    return out.size() < limit;
  });
  close(fd);
  return out;
}

std::vector<Named> FirstFiles(std::size_t limit, bool& more) {
  std::vector<SearchRec> found;
  EXPECT_TRUE(FindOrdinaryFiles(limit, found, more).Ok());
  std::vector<Named> out;
  for (const SearchRec& rec : found) out.push_back({rec.name, rec.entry.name});
  return out;
}

std::vector<Named> WholeListingSearch() {
  std::vector<Named> out;
  SearchRec rec;
  for (int status = FindFirst("*.*", kOrdinaryFiles, rec); status == 0; status = FindNext(rec))
    out.push_back({rec.name, rec.entry.name});
  return out;
}

void Touch(const ScratchDirectory& dir, const std::string& name) {
  dir.Write(name);
}

struct Case {
  const char* id;
  const char* what;
  std::function<void(const ScratchDirectory&)> make;
  bool walks;  // decided without a whole listing
};

const Case kCases[] = {
    {"Mixed",
     "short names in mixed case, one long stem past three digits, hidden files, directories "
     "and a real ~ name taking its numbers, names invalid in DOS, links and a FIFO",
     [](const ScratchDirectory& d) {
       for (int i = 0; i < 150; ++i) Touch(d, Numbered("f%03d.dat", i));
       for (int i = 0; i < 100; ++i) Touch(d, Numbered("G%03d.TXT", i));
       for (int i = 0; i < 50; ++i) Touch(d, Numbered("MiXeD%02d.c", i));
       for (int i = 0; i < 300; ++i) Touch(d, Numbered("Long file name %03d.data", i));
       for (int i = 0; i < 20; ++i) Touch(d, Numbered(".long file name hidden %02d.data", i));
       for (int i = 0; i < 20; ++i)
         fs::create_directory(d.Path() / Numbered("Long file dir %02d.data", i));
       Touch(d, "LONGFI~3.DAT");
       Touch(d, "abcdef long.txt");  // the one name of its stem, whose ~1 is taken
       Touch(d, "ABCDEF~1.TXT");
       Touch(d, "longfi~7.dat");
       for (int i = 0; i < 30; ++i) Touch(d, Numbered("a+b=%d.txt", i));
       for (int i = 0; i < 30; ++i) Touch(d, Numbered("r\xc3\xa9sum\xc3\xa9 %d.doc", i));
       Touch(d, "archive.tar.gz");
       fs::create_symlink("f000.dat", d.Path() / "Link to a file.dat");
       fs::create_symlink("nowhere", d.Path() / "DANGLING.DAT");
       fs::create_directory_symlink("Long file dir 00.data", d.Path() / "DIRLINK");
       mkfifo((d / "PIPE.DAT").c_str(), 0600);
     },
     true},
    {"LongNamesOnly", "only long names, so every name shown is an alias of a high rank",
     [](const ScratchDirectory& d) {
       for (int i = 0; i < 1200; ++i) Touch(d, Numbered("Long file name %04d.data", i));
     },
     true},
    {"ManyStems", "many stems of a few names each, in both cases",
     [](const ScratchDirectory& d) {
       for (int i = 0; i < 700; ++i) {
         const char a = static_cast<char>('a' + i % 26);
         const char b = static_cast<char>('a' + i / 26 % 26);
         std::string name =
             std::string(1, a) + b + " long name " + std::to_string(i / 676) + ".txt";
         if (i % 3 == 0) name[0] = static_cast<char>(name[0] - 'a' + 'A');
         Touch(d, name);
       }
     },
     true},
    {"HiddenAndDirectoriesFirst",
     "hidden files and directories whose aliases sort before every file",
     [](const ScratchDirectory& d) {
       for (int i = 0; i < 300; ++i) Touch(d, Numbered(".aaaaaaa hidden %03d", i));
       for (int i = 0; i < 300; ++i)
         fs::create_directory(d.Path() / Numbered("aaaaaaa dir %03d", i));
       for (int i = 0; i < 600; ++i) Touch(d, Numbered("zz%03d.txt", i));
     },
     true},
    {"DeepRanksAmongManyStems",
     "aliases of high ranks of one stem (AB~100.TXT sorts before AB~2.TXT) shown among those "
     "of many stems, so that the names of that stem are found a window at a time",
     [](const ScratchDirectory& d) {
       for (int i = 1; i <= 300; ++i) {
         std::string name = "a";
         for (int bit = 0; bit < 9; ++bit) name += (i >> bit & 1) != 0 ? '.' : ' ';
         Touch(d, name + "b.txt");
       }
       for (int i = 0; i < 676; ++i)
         Touch(d, std::string("ab~1") + static_cast<char>('a' + i % 26) +
                      static_cast<char>('a' + i / 26) + " long.txt");
     },
     true},
    {"AFewFiles", "a few files",
     [](const ScratchDirectory& d) {
       Touch(d, "README");
       Touch(d, "My Report.txt");
       Touch(d, "my report2.txt");
       Touch(d, "x.jpeg");
     },
     true},
    {"CaseClash", "two names that differ only in case among many 8.3 names",
     [](const ScratchDirectory& d) {
       for (int i = 0; i < 200; ++i) Touch(d, Numbered("f%03d.dat", i));
       Touch(d, "readme.txt");
       Touch(d, "README.TXT");
       for (int i = 0; i < 600; ++i) Touch(d, Numbered("Long file name %03d.data", i));
     },
     false},
    {"StemsMeet", "two stems whose aliases meet from two digits on",
     [](const ScratchDirectory& d) {
       for (int i = 0; i < 15; ++i) Touch(d, Numbered("Photo A %02d.jpg", i));
       for (int i = 0; i < 15; ++i) Touch(d, Numbered("Photos %02d.jpg", i));
       for (int i = 0; i < 600; ++i) Touch(d, Numbered("p%03d.jpg", i));
     },
     false},
};

// The walk as the selector runs it, and holding so little that every way
// of reading again is taken: hashes past a few forms, windows of a few names.
struct Limits {
  const char* id;
  WalkLimits limits;
};
const Limits kLimits[] = {
    {"AsUsed", {.batch = 512, .rounds = 1000}},
    {"Small",
     {.batch = 40,
      .hashesHeld = 8,
      .hashBits = 64,
      .stemsHeld = 8,
      .rankNamesHeld = 16,
      .rounds = 1000,
      .passes = 100000}},
};

class FirstFilesTest : public ::testing::TestWithParam<std::tuple<Case, Limits>> {};

TEST_P(FirstFilesTest, GivesTheNamesAndOrderOfTheWholeListing) {
  const Case& c = std::get<0>(GetParam());
  ScratchDirectory dir;
  c.make(dir);
  const std::vector<Named> rule = ByTheRule(dir.Path());

  bool walked = false;
  const std::vector<Named> all = Walked(dir.Path(), walked, std::get<1>(GetParam()).limits);
  EXPECT_EQ(all, c.walks ? rule : std::vector<Named>{}) << c.what;
  EXPECT_EQ(walked, c.walks) << c.what;

  bool more = false;
  const std::vector<Named> first = FirstFiles(500, more);
  const std::vector<Named> expected(rule.begin(),
                                    rule.begin() + std::min<std::ptrdiff_t>(500, rule.size()));
  EXPECT_EQ(first, expected) << c.what;
  EXPECT_EQ(more, rule.size() > 500) << c.what;
  EXPECT_EQ(WholeListingSearch(), rule) << c.what;

  // Each name shown leads back to its file.
  for (std::size_t i = 0; i < first.size(); i += 7) {
    HostEntry entry;
    ASSERT_TRUE(TryLocateDosFile(first[i].dos, entry).Ok()) << first[i];
    EXPECT_EQ(entry.name, first[i].host);
  }
}

INSTANTIATE_TEST_SUITE_P(Directories, FirstFilesTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::ValuesIn(kLimits)),
                         [](const ::testing::TestParamInfo<std::tuple<Case, Limits>>& info) {
                           return std::string(std::get<0>(info.param).id) + "_" +
                                  std::get<1>(info.param).id;
                         });

// Directories of names drawn to meet: stems that share their first letters,
// real names with ~ numbers, names in several cases, extensions cut short.
// Where the walk decides the names itself they are the rule's; the search
// gives the rule's first names either way.
TEST(FirstFiles, NamesDrawnToMeetFollowTheRule) {
  const char* const stems[] = {"ab", "abc", "abcde", "abcdef", "abcdefg", "ab~1", "x y", "~"};
  const char* const tails[] = {"", " ", "  1", " 22", ".x", "+"};
  const char* const exts[] = {"", ".txt", ".TXT", ".t", ".txtx", ".tx.txt"};
  int walks = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    ScratchDirectory dir;
    unsigned state = seed;
    const auto draw = [&state](unsigned n) {
      state = state * 1103515245u + 12345u;
      return (state >> 16) % n;
    };
    for (int i = 0; i < 60; ++i) {
      std::string name = std::string(stems[draw(8)]) + tails[draw(6)];
      if (draw(3) == 0) name += std::to_string(draw(40));
      name += exts[draw(6)];
      for (char& c : name)
        if (c >= 'a' && c <= 'z' && draw(12) == 0) c = static_cast<char>(c - 'a' + 'A');
      Touch(dir, name);
    }
    for (int i = 0; i < 4; ++i) Touch(dir, Numbered("AB~%d.TXT", 1 + static_cast<int>(draw(12))));
    const std::vector<Named> rule = ByTheRule(dir.Path());
    bool walked = false;
    const std::vector<Named> all = Walked(dir.Path(), walked, kLimits[1].limits);
    if (walked) {
      ++walks;
      EXPECT_EQ(all, rule) << "seed " << seed;
    }
    bool more = false;
    const std::vector<Named> first = FirstFiles(50, more);
    EXPECT_EQ(first, std::vector<Named>(rule.begin(),
                                        rule.begin() + std::min<std::ptrdiff_t>(50, rule.size())))
        << "seed " << seed;
  }
  EXPECT_GT(walks, 5);
}

// Stems of two names each, so that when the stems become too many to count,
// many of them have had both names read: they stay stems of two names.
TEST(FirstFiles, StemsSeenTwiceBeforeTheyAreTooManyToCountStayShared) {
  ScratchDirectory dir;
  for (int i = 0; i < 300; ++i) {
    Touch(dir, Numbered("s%03d long one.txt", i));
    Touch(dir, Numbered("s%03d long two.txt", i));
  }
  bool walked = false;
  EXPECT_EQ(Walked(dir.Path(), walked, {.stemsHeld = 200, .rounds = 1000}), ByTheRule(dir.Path()));
  EXPECT_TRUE(walked);
  // Where it would read the directory too often, the whole listing is left to decide.
  Walked(dir.Path(), walked, {.stemsHeld = 200, .rounds = 1000, .passes = 2});
  EXPECT_FALSE(walked);
}

// Names decided over a directory that then changed are not given as sure:
// the search starts again from a whole listing.
TEST(FirstFiles, ADirectoryThatChangesWhileWalkedIsListedWhole) {
  ScratchDirectory dir;
  for (int i = 0; i < 40; ++i) Touch(dir, Numbered("Long file name %02d.data", i));
  const int fd = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int visited = 0;
  const bool walked = WalkFilesInDosOrder(fd, {}, [&](const detail::DirEntry&) {
    if (++visited == 1) Touch(dir, "Long file name.data");
    return true;
  });
  close(fd);
  EXPECT_EQ(visited, 40);
  EXPECT_FALSE(walked);
}

// The aliases shown stay with their files when a name comes that would take
// one in a fresh directory, as they do after a whole listing.
TEST(FirstFiles, ShownAliasesStayWhenNamesComeAndGo) {
  ScratchDirectory walkedDir(ScratchDirectory::kStayHere);
  ScratchDirectory listedDir;  // the current directory
  for (const ScratchDirectory* d : {&walkedDir, &listedDir}) {
    for (int i = 1; i <= 30; ++i) Touch(*d, Numbered("Long file name %02d.data", i));
    Touch(*d, "SHORT.TXT");
  }
  const auto listed = [] { return WholeListingSearch(); };
  bool walked = false;
  const std::vector<Named> before = Walked(walkedDir.Path(), walked);
  ASSERT_TRUE(walked);
  EXPECT_EQ(before, listed());

  for (const ScratchDirectory* d : {&walkedDir, &listedDir}) {
    Touch(*d, "Long file name 00.data");
    fs::remove(d->Path() / "Long file name 05.data");
    Touch(*d, "LONGFI~40.DAT");
  }
  const std::vector<Named> after = Walked(walkedDir.Path(), walked);
  EXPECT_TRUE(walked);
  EXPECT_EQ(after, listed());
  for (const Named& n : before) {
    if (n.host == "Long file name 05.data") continue;
    EXPECT_NE(std::find(after.begin(), after.end(), n), after.end()) << n;
  }
}

}  // namespace
}  // namespace quillock::platform
