/*
 * Runs the file selector on scripted keys and compares the screens it shows with rows built
 * independently here. Keys are queued before FileSelector is called, because it returns only when
 * it has read its Esc or found no files; the recording console keeps a frame for each key taken,
 * which lets a test look at the screen after any step. The files are real ones in a scratch
 * directory, named so that name order is number order. Marks and the count stay in the shared
 * table after the selector returns, and several tests read them there.
 */
#include "selector/file_selector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "screen/effects.h"
#include "screen/popup.h"
#include "screen/toolkit.h"
#include "state/program_state.h"
#include "support/recording_backend.h"
#include "support/scratch_dir.h"
#include "support/screen_start.h"

namespace quillock::selector {
namespace {

namespace fs = std::filesystem;
using quillock::testing::Frame;
using quillock::testing::RecordingBackend;
using quillock::testing::ScratchDirectory;
using quillock::testing::SetLocalTime;

constexpr uint8_t kUp = 72;
constexpr uint8_t kDown = 80;
constexpr uint8_t kHome = 71;
constexpr uint8_t kNormal = 0x04;     // red on black
constexpr uint8_t kHighlight = 0x01;  // blue on black: the terminal is no colour graphics adapter

// One key of a script: a character, or 0 and a scan code.
struct K {
  // A nonzero character is sent as an ordinary key and the scan code is then ignored; Run sends
  // the scan code only when the character is 0.
  uint8_t character;
  uint8_t scan = 0;
};
std::vector<K> Repeat(int n, K key) {
  return std::vector<K>(static_cast<std::size_t>(n), key);
}
// The left side is taken by value, so a script such as Downs(3) + Ups(5) grows a copy and leaves
// its parts as they were.
std::vector<K> operator+(std::vector<K> a, const std::vector<K>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const K kUpKey{0, kUp};
const K kDownKey{0, kDown};
const K kHomeKey{0, kHome};
const K kEnterKey{13};
std::vector<K> Ups(int n) {
  return Repeat(n, kUpKey);
}
std::vector<K> Downs(int n) {
  return Repeat(n, kDownKey);
}

// What a list row must read: entry k is FILEkk.DAT, k bytes, dated 3 July 1991.
std::string ExpectedRow(int k, bool marked) {
  std::string number = std::to_string(k);
  // Two digits keep the name at six characters, so this holds for k up to 99.
  if (number.size() < 2) number.insert(0, 1, '0');
  std::string size = std::to_string(k);
  // Right-aligns the size in ten columns: 7 gets nine spaces before it, 30 gets eight. With the
  // name, extension and date the row comes to 41 characters, the width ExpectList compares.
  size.insert(0, 10 - size.size(), ' ');
  std::string row = marked ? "  *  " : "     ";
  row += "FILE";
  row += number;
  row += "    DAT  ";
  row += size;
  row += "    7/ 3/91";
  return row;
}

// A double-line border row of the 79-column box.
std::string Border(char left, char right) {
  std::string row(79, '\xCD');
  row.front() = left;
  row.back() = right;
  return row;
}

// Gives each test a fresh console, screen toolkit, program state and scratch directory, and holds
// the helpers that make files, run the selector and check the list.
class FileSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console = &quillock::testing::InstallRecordingConsole();
    quillock::testing::StartScreens();
    app::InitProgramState();
    Table().fileCount = 0;
  }
  void TearDown() override {
    screen::InitPopups();
    platform::ShutdownConsole();
  }

  // File k gets k bytes and the date ExpectedRow prints, so a row shows by its name and size which
  // entry it is. The leading zero makes FILE02 sort before FILE10.
  void MakeFiles(int count) {
    for (int k = 1; k <= count; ++k) {
      std::string name = std::to_string(k);
      if (name.size() < 2) name.insert(0, 1, '0');
      name.insert(0, "FILE");
      name.append(".DAT");
      SetLocalTime(dir.Write(name, std::string(static_cast<std::size_t>(k), 'x')), 1991, 7, 3);
    }
  }

  // Runs the selector on the keys and a final Esc; the frame is the screen
  // the Esc was pressed on.
  Frame Run(const std::vector<K>& keys) {
    for (const K& key : keys) {
      if (key.character == 0) {
        console->PushExtended(key.scan);
      } else {
        console->PushKey(static_cast<char>(key.character));
      }
    }
    // Esc ends the selector, so it has to be the last key queued.
    console->PushKey(27);
    // Frames pile up over several runs in one test, so only the growth since this point is
    // checked: one frame for each key and one for the Esc. An ignored key counts too, which shows
    // that it was read and did not end the selector.
    const std::size_t before = console->moments.size();
    FileSelector();
    EXPECT_EQ(console->KeysLeft(), 0u);
    EXPECT_EQ(console->moments.size(), before + keys.size() + 1);
    return console->moments.back();
  }

  // The list shows entries from `top` on, entry top + highlightRow - 1 in
  // the highlight colour, and nothing below the list.
  void ExpectList(const Frame& frame, int fileCount, int top, int highlightRow,
                  const std::set<int>& marked = {}) {
    // The list has room for 18 entries, on screen rows 6 to 23. The loop goes on to row 25 to see
    // that the rows below are blank, so this check does not suit a screen with the notice on row
    // 24.
    const int shown = std::min(fileCount, 18);
    for (int r = 1; r <= 20; ++r) {
      const int screenRow = 5 + r;
      if (r > shown) {
        EXPECT_EQ(frame.Row(screenRow), std::string(80, ' ')) << "list row " << r;
        continue;
      }
      // With top = 13, list row 18 must show entry 13 + 18 - 1 = 30.
      const int entry = top + r - 1;
      EXPECT_EQ(frame.Cells(screenRow, 1, 41), ExpectedRow(entry, marked.count(entry) > 0))
          << "list row " << r;
      EXPECT_EQ(frame.Cells(screenRow, 42, 80), std::string(39, ' ')) << "list row " << r;
      const uint8_t colour = r == highlightRow ? kHighlight : kNormal;
      // The highlight must cover the 41 columns of the row text. A wrong colour ends only this
      // function, so a caller that loops has to test HasFatalFailure itself.
      for (int c = 1; c <= 41; ++c)
        ASSERT_EQ(frame.Attribute(c, screenRow), colour) << "list row " << r << " column " << c;
    }
  }

  static std::string Counters(int files, int selected) {
    char text[40];
    // Three-digit fields make the text 28 characters long, which is exactly columns 45 to 72 of
    // the header row.
    std::snprintf(text, sizeof text, "#Files%3d     #Selected: %3d", files, selected);
    return text;
  }

  RecordingBackend* console = nullptr;
  ScratchDirectory dir;
};

TEST_F(FileSelectorTest, DrawsTheHeaderListAndCountersAndGivesTheScreenBack) {
  MakeFiles(5);
  quillock::testing::Frame before;
  // Fills the screen with varied letters and colours, so a cell that is not given back is noticed.
  for (int i = 0; i < 80 * 25; ++i)
    platform::TextBuffer()[static_cast<std::size_t>(i)] = {static_cast<uint8_t>('a' + i % 26),
                                                           static_cast<uint8_t>(0x10 + i % 100)};
  before.screen = platform::TextBuffer();
  platform::SetTextAttribute(0x1E);
  platform::GoTo(7, 9);
  // The selector hides the cursor while it runs; it must be visible beforehand for the check after
  // leaving to mean anything.
  screen::ShowCursor();

  const Frame frame = Run({});
  // The box is 79 columns wide, so column 80 is left out of the comparison.
  EXPECT_EQ(frame.Row(1).substr(0, 79), Border('\xC9', '\xBB'));
  EXPECT_EQ(frame.Row(4).substr(0, 79), Border('\xC8', '\xBC'));
  EXPECT_EQ(frame.At(1, 2).character, 0xBA);
  EXPECT_EQ(frame.At(79, 3).character, 0xBA);
  EXPECT_EQ(frame.Attribute(1, 1), 0x04);
  EXPECT_EQ(frame.Cells(2, 22, 57), "Quillock 4.01 File Selection Service");
  EXPECT_EQ(frame.At(21, 2).character, ' ');
  EXPECT_EQ(frame.Cells(3, 16, 63), "[RETURN]-Select, ESC-Quit, \x18\x19-Highlights Options");
  EXPECT_EQ(frame.Attribute(22, 2), 14);
  EXPECT_EQ(frame.Attribute(16, 3), 14);
  EXPECT_EQ(frame.Cells(5, 1, 44), "     Name      Ext        Size    Date      ");
  EXPECT_EQ(frame.Cells(5, 45, 72), Counters(5, 0));
  EXPECT_EQ(frame.Attribute(6, 5), 15);
  EXPECT_EQ(frame.Attribute(45, 5), 15);
  ExpectList(frame, 5, 1, 1);
  EXPECT_TRUE(frame.cursorHidden);

  // Leaving gives back every cell, the colours, the cursor and its place.
  EXPECT_EQ(platform::TextBuffer(), before.screen);
  EXPECT_EQ(platform::TextAttribute(), 0x1E);
  EXPECT_EQ(console->CursorScreenColumn(), 7);
  EXPECT_EQ(console->CursorScreenRow(), 9);
  EXPECT_FALSE(platform::GetCursorShape().Hidden());
  // A depth of 0 means that each popup opened on the way was closed again.
  EXPECT_EQ(screen::windowStack.depth, 0);
}

struct ScrollCase {
  const char* what;
  int files;
  std::vector<K> keys;
  int top;           // entry on list row 1
  int highlightRow;  // the highlighted entry is top + highlightRow - 1
};

// GoogleTest finds this function through the type's namespace and prints the case by name; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const ScrollCase& c, std::ostream* os) {
  *os << c.what;
}

// Joins the selector fixture to the case table, so each case runs as a test with its own console
// and directory.
class SelectorScrollTest : public FileSelectorTest,
                           public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(SelectorScrollTest, ShowsTheRowsItMust) {
  const ScrollCase& c = GetParam();
  MakeFiles(c.files);
  const Frame frame = Run(c.keys);
  ExpectList(frame, c.files, c.top, c.highlightRow);
  EXPECT_EQ(frame.Cells(5, 45, 72), Counters(c.files, 0));
}

// The list scrolls only when the highlight would leave it. With 30 files, 17 downs reach entry 18
// on row 18 and the 18th moves top to 2; 40 downs stop at entry 30 with top 30 - 17 = 13. From
// there 17 ups reach row 1 without scrolling, and 20 ups reach entry 10, which pulls top down to
// 10.
const ScrollCase kScrollCases[] = {
    {"FiveFilesDownStopsOnTheLast", 5, Downs(6), 1, 5},
    {"FiveFilesUpOnTheFirst", 5, Ups(1), 1, 1},
    {"FiveFilesDownThenUpPastTheTop", 5, Downs(3) + Ups(5), 1, 1},
    {"OneFile", 1, Downs(2) + Ups(2), 1, 1},
    {"EighteenFilesDownToTheLast", 18, Downs(17), 1, 18},
    {"EighteenFilesDownPastTheLast", 18, Downs(25), 1, 18},
    {"NineteenFilesScrollOnce", 19, Downs(20), 2, 18},
    {"ThirtyFilesSeventeenDowns", 30, Downs(17), 1, 18},
    {"ThirtyFilesEighteenDownsScroll", 30, Downs(18), 2, 18},
    {"ThirtyFilesThenUp", 30, Downs(18) + Ups(1), 2, 17},
    {"ThirtyFilesThenUpAndDown", 30, Downs(18) + Ups(1) + Downs(1), 2, 18},
    {"ThirtyFilesToTheLast", 30, Downs(29), 13, 18},
    {"ThirtyFilesPastTheLast", 30, Downs(40), 13, 18},
    {"ThirtyFilesBackToRowOne", 30, Downs(40) + Ups(17), 13, 1},
    {"ThirtyFilesUpScrollsDown", 30, Downs(40) + Ups(20), 10, 1},
    {"ThirtyFilesBackToTheTop", 30, Downs(40) + Ups(29), 1, 1},
    {"ThirtyFilesPastTheTop", 30, Downs(40) + Ups(35), 1, 1},
    {"DownAfterScrollingBackUp", 30, Downs(40) + Ups(18) + Downs(18), 13, 18},
    {"HomeAfterScrolling", 30, Downs(25) + std::vector<K>{kHomeKey}, 1, 1},
    {"HomeAtTheLast", 30, Downs(40) + std::vector<K>{kHomeKey}, 1, 1},
    {"DownAfterHome", 30, Downs(40) + std::vector<K>{kHomeKey} + Downs(19), 3, 18},
    {"UpAfterHome", 30, Downs(25) + std::vector<K>{kHomeKey} + Ups(2), 1, 1},
    {"IgnoredKeys", 30,
     Downs(3) + std::vector<K>{{0, 73},
                               {0, 81},
                               {0, 79},
                               {'a'},
                               {'Z'},
                               {' '},
                               {3},
                               {0, 59},
                               {0, 75},
                               {0, 77},
                               {9},
                               {8}},
     1, 4},
};

INSTANTIATE_TEST_SUITE_P(Keys, SelectorScrollTest, ::testing::ValuesIn(kScrollCases),
                         [](const ::testing::TestParamInfo<ScrollCase>& info) {
                           // The text becomes part of the test's name, so each case needs a unique
                           // one made of letters, digits or underscores, without spaces.
                           return std::string(info.param.what);
                         });

// Any sequence of moves keeps the list a window of 18 consecutive entries
// around the highlight that moves only as far as it must.
TEST_F(FileSelectorTest, RandomMovesKeepTheListConsistent) {
  // The counts cover a list shorter than the window, one that just fills it, one that is a single
  // entry too long, and one that scrolls far.
  for (const int files : {2, 18, 19, 30}) {
    // The files of the previous count have to go first, or the list would hold more than this
    // round expects.
    for (const fs::directory_entry& old : fs::directory_iterator(dir.Path())) fs::remove(old);
    MakeFiles(files);
    // A fixed seed for each count repeats the same walk on each run, so a failure can be
    // reproduced.
    std::mt19937 random(static_cast<unsigned>(files));
    std::vector<K> keys;
    // Runs of presses, so the walk reaches both ends and turns there.
    while (keys.size() < 400) {
      // Of the nine values, 0 to 3 press Down, 4 to 7 press Up and 8 presses Home.
      const unsigned pick = random() % 9;
      const K key = pick < 4 ? kDownKey : pick < 8 ? kUpKey : kHomeKey;
      // Home is pressed once, an arrow 1 to 25 times. The last run may pass the limit, so the
      // script can reach 424 keys.
      keys.insert(keys.end(), key.scan == kHome ? 1 : 1 + random() % 25, key);
    }
    // Empties the frames of the previous count, so that frame i + 1 belongs to key i of this
    // script.
    console->moments.clear();
    Run(keys);
    int current = 1;
    int top = 1;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const uint8_t scan = keys[i].scan;
      if (scan == kHome) {
        current = 1;
        top = 1;
      } else {
        // The highlight stops at both ends and does not wrap round.
        current = std::clamp(current + (scan == kDown ? 1 : -1), 1, files);
        // Moves top by the least that keeps the highlight within 18 rows: top 1 with entry 19
        // becomes 2, top 13 with entry 12 becomes 12, and top 13 with entry 20 stays.
        top = std::clamp(top, current - 17, current);
      }
      SCOPED_TRACE("files " + std::to_string(files) + ", after key " + std::to_string(i));
      // Frame 0 is the opening screen. A frame is the screen on which a key was pressed, so the
      // effect of key i is seen in the next one, and that of the last key in the frame of the Esc.
      ExpectList(console->moments[i + 1], files, top, current - top + 1);
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(FileSelectorTest, EnterMarksAndUnmarksTheHighlightedFile) {
  MakeFiles(30);
  // Mark 2, 25 and 3; unmark 25 again with a second Enter.
  const std::vector<K> keys = Downs(1) + std::vector<K>{kEnterKey} + Downs(23) +
                              std::vector<K>{kEnterKey, kEnterKey} + std::vector<K>{kHomeKey} +
                              Downs(2) + std::vector<K>{kEnterKey};
  const Frame frame = Run(keys);
  ExpectList(frame, 30, 1, 3, {2, 3});
  EXPECT_EQ(frame.Cells(5, 45, 72), Counters(30, 2));
  // The frames as the keys came: after the first Enter, after the second.
  const std::vector<Frame>& frames = console->moments;
  // The first Enter is key 1 counting from 0, so its effect is in frame 2.
  ExpectList(frames[2], 30, 1, 2, {2});
  EXPECT_EQ(frames[2].Cells(5, 45, 72), Counters(30, 1));
  // Key 25 marks entry 25, which 24 downs have brought to row 18 with top 25 - 17 = 8. Key 26
  // takes the mark away, as the next frame shows.
  ExpectList(frames[26], 30, 8, 18, {2, 25});
  EXPECT_EQ(frames[26].Cells(5, 45, 72), Counters(30, 2));
  ExpectList(frames[27], 30, 8, 18, {2});
  EXPECT_EQ(frames[27].Cells(5, 45, 72), Counters(30, 1));

  // The marks outlive the selector for the next command.
  EXPECT_EQ(SelectedCount(), 2);
  EXPECT_EQ(Table().fileCount, 30);
  for (int n = 1; n <= 30; ++n) EXPECT_EQ(Entry(n).selected, n == 2 || n == 3) << n;
}

TEST_F(FileSelectorTest, OpeningAgainClearsEveryMark) {
  MakeFiles(5);
  // Marks entries 1 and 2, so that the second run has something to clear.
  Run({kEnterKey, kDownKey, kEnterKey});
  ASSERT_EQ(SelectedCount(), 2);
  const Frame frame = Run({});
  ExpectList(frame, 5, 1, 1);
  EXPECT_EQ(frame.Cells(5, 45, 72), Counters(5, 0));
  EXPECT_EQ(SelectedCount(), 0);
  EXPECT_FALSE(Entry(1).selected);
  EXPECT_FALSE(Entry(2).selected);
}

TEST_F(FileSelectorTest, ATenDigitSizeFillsItsColumn) {
  SetLocalTime(dir.Write("BIG.IMG"), 2005, 2, 1);
  fs::resize_file(dir.Path() / "BIG.IMG", 5'000'000'000u);  // sparse
  // Resizing changes the modification time, so the date has to be set again afterwards.
  SetLocalTime(dir.Path() / "BIG.IMG", 2005, 2, 1);
  SetLocalTime(dir.Write("SMALL.TXT", "abc"), 2005, 12, 24);
  const Frame frame = Run({});
  EXPECT_EQ(frame.Cells(6, 1, 41), "     BIG       IMG  5000000000    2/ 1/05");
  EXPECT_EQ(frame.Cells(7, 1, 41), "     SMALL     TXT           3   12/24/05");
}

// EntryRowText works on the entry alone, so this test needs neither a console nor files.
TEST(EntryRowText, SizesTooLongForTheColumnCountInLargerUnits) {
  FileEntry entry{"DISK", "IMG", 9'999'999'999, 3, 4, 0, 0, "06", true, {}};
  EXPECT_EQ(EntryRowText(entry), "  *  DISK      IMG  9999999999    3/ 4/06");
  // One more than ten digits can hold: 10,000,000,000 / 1024 = 9,765,625, shown with a K and
  // padded to the same ten columns.
  entry.size = 10'000'000'000;
  entry.selected = false;
  EXPECT_EQ(EntryRowText(entry), "     DISK      IMG    9765625K    3/ 4/06");
  // The largest size still has to fit the 41 columns; in K it would take 16 digits, so a larger
  // unit is needed.
  entry.size = INT64_MAX;
  EXPECT_EQ(EntryRowText(entry).size(), 41u);
  entry.size = 0;
  EXPECT_EQ(EntryRowText(entry), "     DISK      IMG           0    3/ 4/06");
}

TEST_F(FileSelectorTest, AnEmptyDirectorySaysSoForTwoSecondsAndLeaves) {
  fs::create_directory(dir.Path() / "SUB");
  dir.Write(".hidden");
  quillock::testing::Frame before;
  before.screen = platform::TextBuffer();
  FileSelector();  // no key is read: the script is empty
  ASSERT_EQ(console->pauses.size(), 1u);
  // The message is gone by the time FileSelector returns, so it is looked up in the frame taken at
  // the pause.
  const Frame& frame = console->pauses[0];
  std::string expected(80, ' ');
  // Replaces 24 spaces with 24 characters, so the row stays 80 wide and the message starts in
  // column 28.
  expected.replace(27, 24, "No Files in Directory...");
  EXPECT_EQ(frame.Row(15), expected);
  EXPECT_EQ(frame.Attribute(28, 15), kNormal);
  EXPECT_EQ(frame.Row(10), std::string(80, ' '));  // "Reading Directory..." is gone
  EXPECT_EQ(console->Bells(), 1);
  EXPECT_EQ(console->SleptMs(), 2000u);
  // No frame for a key means that the selector left without waiting for one.
  EXPECT_TRUE(console->moments.empty());
  EXPECT_EQ(platform::TextBuffer(), before.screen);
  EXPECT_TRUE(platform::GetCursorShape().Hidden());
  EXPECT_EQ(Table().fileCount, 0);
  EXPECT_EQ(SelectedCount(), 0);
}

TEST_F(FileSelectorTest, MoreThanFiveHundredFilesAreListedAsIncomplete) {
  for (int n = 1; n <= 503; ++n) {
    std::string name = std::to_string(1000 + n);
    name.insert(0, 1, 'F');
    dir.Write(name);
  }
  // Scrolling keeps the notice under the list.
  const Frame frame = Run(Downs(30) + Ups(25));
  EXPECT_EQ(frame.Cells(5, 45, 72), Counters(500, 0));
  const std::string notice = "Only the first 500 files of this directory are listed.";
  EXPECT_EQ(frame.Cells(24, 13, 12 + static_cast<int>(notice.size())), notice);
  EXPECT_EQ(frame.Attribute(13, 24), 14);
  // 30 downs reach entry 31 with top 14; 25 ups then reach entry 6, which scrolls the list back
  // until F1006 is its first row.
  EXPECT_EQ(frame.Cells(6, 6, 10), "F1006");
  // The first frame comes before any key, so the notice is there from the start and not only after
  // scrolling.
  EXPECT_EQ(console->moments.front().Cells(24, 13, 12 + static_cast<int>(notice.size())), notice);
  EXPECT_EQ(Entry(500).name, "F1500");
}

TEST_F(FileSelectorTest, FiveHundredFilesAreListedWithoutANotice) {
  for (int n = 1; n <= 500; ++n) {
    std::string name = std::to_string(1000 + n);
    name.insert(0, 1, 'F');
    dir.Write(name);
  }
  const Frame frame = Run({});
  EXPECT_EQ(frame.Cells(5, 45, 72), Counters(500, 0));
  // Exactly 500 files fit, so the row that would carry the notice stays blank.
  EXPECT_EQ(frame.Row(24), std::string(80, ' '));
}

}  // namespace
}  // namespace quillock::selector
