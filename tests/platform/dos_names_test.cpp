/*
 * Checks how host names and typed paths become DOS names. The first tests take single names and
 * paths: whether a name fits 8.3, what its upper-case form is, how a path splits and whether a
 * pattern matches. The later ones hand a whole directory to AssignDosNames, which needs its input
 * sorted and answers with one DOS name per host name at the same index. An alias there depends on
 * the other names in the list and, when given, on the names remembered from before.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace quillock::platform {
namespace {

TEST(DosNames, ValidShortNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  // Lower case counts as valid, so this check alone does not prove that a name is in its DOS form.
  // The limits are eight characters before the point and three after it: ABCDEFGH.IJK passes,
  // while ABCDEFGHI and A.BCDE fail.
  const Case cases[] = {
      {"README.TXT", true},   {"readme.txt", true}, {"A", true},         {"ABCDEFGH.IJK", true},
      {"$$$$$$$$.$$$", true}, {"~1", true},         {"{x}-(1)!", true},  {"ABCDEFGHI", false},
      {"A.BCDE", false},      {"A.B.C", false},     {".profile", false}, {"FOO.", false},
      {"my file", false},     {"a+b", false},       {"a;b", false},      {"[x]", false},
      {"caf\xc3\xa9", false}, {"tab\t", false},     {"", false},         {".", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidShortName(c.name), c.valid) << c.name;
}

// An empty result means the typed name has no short form. README. is accepted here although
// IsValidShortName refuses FOO., so the two functions do not agree on a trailing point.
TEST(DosNames, ShortFormOfTypedNames) {
  EXPECT_EQ(ShortFormOf("readme.txt"), "README.TXT");
  EXPECT_EQ(ShortFormOf("README."), "README");  // a trailing point names the name alone
  EXPECT_EQ(ShortFormOf("my file"), "");
  EXPECT_EQ(ShortFormOf("a.b.c"), "");
  EXPECT_EQ(ShortFormOf(".."), "");
}

TEST(DosNames, ParsePaths) {
  struct Case {
    const char* path;
    char drive;
    bool absolute;
    std::vector<std::string> directories;
    std::string name;
  };
  // Drive 0 means that none was given. The drive letter is raised to upper case, but directories
  // and names keep their typed case. A doubled separator adds no empty directory, and ".." is kept
  // as an entry instead of being resolved. In 1:X the digit is no drive letter, so the colon stays
  // in the name.
  const Case cases[] = {
      {"C:\\HOME\\USER\\FILE.TXT", 'C', true, {"HOME", "USER"}, "FILE.TXT"},
      {"d:foo", 'D', false, {}, "foo"},
      {"SUB/x.txt", 0, false, {"SUB"}, "x.txt"},
      {"..\\A", 0, false, {".."}, "A"},
      {"C:\\", 'C', true, {}, ""},
      {"SUB\\", 0, false, {"SUB"}, ""},
      {"A\\\\B", 0, false, {"A"}, "B"},
      {"/my docs/a b.txt", 0, true, {"my docs"}, "a b.txt"},
      {"", 0, false, {}, ""},
      {"1:X", 0, false, {}, "1:X"},
  };
  for (const Case& c : cases) {
    const DosPath p = ParseDosPath(c.path);
    EXPECT_EQ(p.drive, c.drive) << c.path;
    EXPECT_EQ(p.absolute, c.absolute) << c.path;
    EXPECT_EQ(p.directories, c.directories) << c.path;
    EXPECT_EQ(p.name, c.name) << c.path;
  }
}

// The part runs through the last separator or the drive's colon and keeps the typed spelling, so a
// found name can be appended directly: sub/x* gives sub/, to which a match is simply added.
TEST(DosNames, DirectoryPart) {
  EXPECT_EQ(DirectoryPart("C:\\A\\*.TXT"), "C:\\A\\");
  EXPECT_EQ(DirectoryPart("B:*.*"), "B:");
  EXPECT_EQ(DirectoryPart("sub/x*"), "sub/");
  EXPECT_EQ(DirectoryPart("*.*"), "");
}

TEST(DosNames, WildcardMatching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "README", true},
      {"*.*", "A.B", true},
      {"*", "README", true},
      {"*", "A.TXT", false},  // '*' fills the base only; the extension must be empty
      {"*.TXT", "a.txt", true},
      {"*.txt", "A.TXT", true},
      {"?.TXT", "A.TXT", true},
      {"?.TXT", "AB.TXT", false},
      {"??.TXT", "A.TXT", true},  // '?' also matches a missing character at the end
      {"A?B.TXT", "A.TXT", false},
      {"A*B.TXT", "AXY.TXT", true},  // '*' ends its field
      {"R*.T?T", "README.TXT", true},
      {"*.T", "README.TXT", false},
      {"*.T??", "README.TXT", true},
      {"*.T??", "README.T", true},
      {"README", "README", true},
      {"README.", "README", true},
      {"README.*", "README", true},
      {"README", "README.TXT", false},
      {"ABCDEFGHIJ.TXT", "ABCDEFGH.TXT", true},  // fields are cut to 8 and 3
      {"*.*", "MY FILE", false},                 // not a DOS name
      {"*.*", "", false},
      {"", "A", false},
      {"????????.???", "$$$$$$$$.$$$", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesFcb(MakeFcbPattern(c.pattern), c.name), c.matches) << c.pattern << " ~ " << c.name;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DosNames, AliasesForHostNames) {
  struct Case {
    std::vector<std::string> hostNames;  // sorted
    std::vector<std::string> dosNames;
  };
  // Worked through: archive.tar.gz takes GZ from its last point, drops the other point and cuts
  // ARCHIVETAR to six characters, giving ARCHIV~1.GZ. Spaces vanish, while other unfit characters
  // become one underscore each, counted by character and not by byte: the two bytes of the
  // accented letter in the caf row give a single one. A stem left with nothing becomes an
  // underscore, as for "...".
  const Case cases[] = {
      {{"readme.txt"}, {"README.TXT"}},
      {{"README", "a.b"}, {"README", "A.B"}},
      {{"My Report.txt", "my report2.txt"}, {"MYREPO~1.TXT", "MYREPO~2.TXT"}},
      {{"Makefile", "makefile"}, {"MAKEFI~1", "MAKEFI~2"}},  // names that differ only by case
      {{"README.TXT", "Readme.txt"}, {"README~1.TXT", "README~2.TXT"}},
      {{"LONGNA~1.TXT", "longname file.txt"}, {"LONGNA~1.TXT", "LONGNA~2.TXT"}},
      {{"archive.tar.gz"}, {"ARCHIV~1.GZ"}},
      {{".bashrc"}, {"BASHRC~1"}},
      {{"caf\xc3\xa9.txt"}, {"CAF_~1.TXT"}},
      {{"\xe6\x97\xa5\xe6\x9c\xac.txt"}, {"__~1.TXT"}},
      {{"a b"}, {"AB~1"}},
      {{"x.jpeg"}, {"X~1.JPE"}},
      {{"..."}, {"_~1"}},
      {{"a+b=c"}, {"A_B_C~1"}},
      {{"FOO."}, {"FOO~1"}},
      // An alias never reads like an 8.3 form of the directory, even a clashing one.
      {{"FOO~1", "f o o", "foo~1"}, {"FOO~1~1", "FOO~2", "FOO~1~2"}},
  };
  for (const Case& c : cases) {
    // Byte order puts capitals before small letters. A row out of order stops the test here,
    // before a wrong expectation could be blamed on AssignDosNames.
    ASSERT_EQ(c.hostNames, Sorted(c.hostNames));
    EXPECT_EQ(AssignDosNames(c.hostNames), c.dosNames) << c.hostNames.front();
  }
}

std::string Numbered(std::string_view prefix, int i, std::string_view suffix) {
  std::string out(prefix);
  out += std::to_string(i);
  out += suffix;
  return out;
}

TEST(DosNames, AliasNumbersShortenTheStem) {
  std::vector<std::string> names;
  // Starting at 101 keeps every number three digits long, so the list is already in sorted order
  // as built.
  for (int i = 1; i <= 11; ++i) names.push_back(Numbered("photo ", 100 + i, ".jpg"));
  const std::vector<std::string> dos = AssignDosNames(names);
  EXPECT_EQ(dos[0], "PHOTO1~1.JPG");
  EXPECT_EQ(dos[8], "PHOTO1~9.JPG");
  // Stem, tilde and number share eight characters: PHOTO1~9 is full, so number 10 costs the stem
  // one more letter and gives PHOTO~10.
  EXPECT_EQ(dos[9], "PHOTO~10.JPG");
  EXPECT_EQ(dos[10], "PHOTO~11.JPG");
}

TEST(DosNames, KnownAliasesStayWhereTheyWere) {
  // "my report 0.txt" sorts first and would take ~1 in a fresh directory.
  const KnownNames known = {{"gone file.txt", "GONEFI~1.TXT"}, {"my report.txt", "MYREPO~1.TXT"}};
  // The remembered GONEFI~1.TXT stays reserved even though its host name is not in this list, so
  // "gone file 2.txt" has to take ~2.
  EXPECT_EQ(AssignDosNames({"gone file 2.txt", "my report 0.txt", "my report.txt"}, &known),
            (std::vector<std::string>{"GONEFI~2.TXT", "MYREPO~2.TXT", "MYREPO~1.TXT"}));
  EXPECT_EQ(AssignDosNames({"gone file 2.txt", "my report 0.txt", "my report.txt"}),
            (std::vector<std::string>{"GONEFI~1.TXT", "MYREPO~1.TXT", "MYREPO~2.TXT"}));
  // A real 8.3 name wins over a remembered alias.
  EXPECT_EQ(AssignDosNames({"MYREPO~1.TXT", "my report.txt"}, &known),
            (std::vector<std::string>{"MYREPO~1.TXT", "MYREPO~2.TXT"}));
}

TEST(DosNames, ManyNamesGetUniqueValidNames) {
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) {
    names.push_back(Numbered("Report ", i, ".data"));
    if (i % 7 == 0) names.push_back(Numbered("r", i, ".txt"));
    // When i divides by both 7 and 11, as 77 does, r77.txt and R77.TXT differ only by case and
    // neither can keep its plain name. The 20000 Report names all shorten to the same stem, which
    // drives the numbers to five digits.
    if (i % 11 == 0) names.push_back(Numbered("R", i, ".TXT"));
  }
  std::sort(names.begin(), names.end());
  const std::vector<std::string> dos = AssignDosNames(names);
  ASSERT_EQ(dos.size(), names.size());
  std::set<std::string> seen;
  for (std::size_t i = 0; i < dos.size(); ++i) {
    EXPECT_TRUE(IsValidShortName(dos[i])) << names[i] << " -> " << dos[i];
    // Needed besides the validity check, which also accepts small letters.
    EXPECT_EQ(dos[i], UpperAscii(dos[i]));
    for (char c : dos[i]) ASSERT_TRUE(c == '.' || IsDosNameChar(static_cast<unsigned char>(c)));
    EXPECT_TRUE(seen.insert(dos[i]).second) << dos[i];
  }
  // The same set gives the same names.
  EXPECT_EQ(AssignDosNames(names), dos);
}

}  // namespace
}  // namespace quillock::platform
