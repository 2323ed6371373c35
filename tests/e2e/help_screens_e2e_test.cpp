// The help window in the real program: a page read, and the main screen back
// cell for cell after Esc.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/vterm_harness.h"
#include "support/scratch_dir.h"

namespace quillock::e2e {
namespace {

namespace fs = std::filesystem;

// The main screen's clock: "hh:mm:ss AM" from column 36 of row 6.
constexpr int kClockColumn = 36;
constexpr int kClockRow = 6;

std::vector<ScreenCell> AllCells(Terminal& t) {
  std::vector<ScreenCell> cells;
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) cells.push_back(t.CellAt(column, row));
  return cells;
}

bool SameCell(const ScreenCell& a, const ScreenCell& b) {
  return a.character == b.character && a.foreground == b.foreground &&
         a.background == b.background && a.blink == b.blink;
}

TEST(HelpSession, ReadAPageAndEscGivesTheMainScreenBackCellForCell) {
  const quillock::testing::ScratchDirectory scratch(quillock::testing::ScratchDirectory::kStayHere);
  ASSERT_FALSE(scratch.Path().empty());
  const fs::path& root = scratch.Path();
  LaunchOptions options;
  options.workingDirectory = root.string();
  options.env = {"QUILLOCK_TEST_CLOCK=09:15:00"};
  auto t = Terminal::Launch(QUILLOCK_BINARY, options);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->WaitForText("Press any key to continue:")) << DescribeScreen(*t);
  t->Send(" ");
  ASSERT_TRUE(t->WaitForText("[ Main Menu ]")) << DescribeScreen(*t);
  // Bring the bar to Help with the arrows, so the bar itself must come back.
  for (int i = 0; i < 4; ++i) t->Send(Keys::kDown);
  t->WaitForQuiet(300);
  const std::vector<ScreenCell> before = AllCells(*t);
  EXPECT_FALSE(t->CursorVisible());

  t->Send(Keys::kEnter);
  ASSERT_TRUE(t->WaitForText("Quillock On-Line Help Service")) << DescribeScreen(*t);
  t->WaitForQuiet();
  EXPECT_EQ(t->RowText(6).substr(25, 29), "Quillock On-Line Help Service");
  EXPECT_EQ(t->RowText(7).substr(23, 32), "Choose Help Topic or ESC to quit");
  EXPECT_EQ(t->RowText(13).substr(29, 20), "[D] Select Files    ");
  EXPECT_EQ(t->CellAt(15, 5).foreground, 14);

  t->Send("d");
  ASSERT_TRUE(t->WaitForText("Press any key to continue...")) << DescribeScreen(*t);
  t->WaitForQuiet();
  EXPECT_EQ(t->RowText(6).substr(33, 12), "Select Files");
  EXPECT_EQ(t->RowText(9).substr(15, 44), "        This function is a fullscreen file  ");
  EXPECT_EQ(t->RowText(19).substr(25, 28), "Press any key to continue...");
  EXPECT_EQ(t->CellAt(26, 19).foreground, 14);

  t->Send(Keys::kUp);  // an arrow only returns to the topic menu
  ASSERT_TRUE(t->WaitForText("Choose Help Topic")) << DescribeScreen(*t);
  t->SendKey(Keys::kEsc);
  ASSERT_TRUE(t->WaitForTextGone("On-Line Help")) << DescribeScreen(*t);
  t->WaitForQuiet(300);
  // Every cell as it was but the clock's own, which runs on while the help is open.
  const std::vector<ScreenCell> after = AllCells(*t);
  std::vector<std::string> differing;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const int column = static_cast<int>(i % 80) + 1;
    const int row = static_cast<int>(i / 80) + 1;
    if (row == kClockRow && column >= kClockColumn && column < kClockColumn + 11) continue;
    if (!SameCell(before[i], after[i]))
      differing.push_back(std::to_string(column) + "," + std::to_string(row));
  }
  EXPECT_TRUE(differing.empty()) << ::testing::PrintToString(differing) << "\n"
                                 << DescribeScreen(*t);
  EXPECT_EQ(t->RowText(kClockRow).substr(kClockColumn - 1 + 8, 3), " AM");
  EXPECT_FALSE(t->CursorVisible());

  // The bar is still on Help: Enter opens it again.
  t->Send(Keys::kEnter);
  ASSERT_TRUE(t->WaitForText("Quillock On-Line Help Service")) << DescribeScreen(*t);
  t->SendKey(Keys::kEsc);
  ASSERT_TRUE(t->WaitForTextGone("On-Line Help"));
  t->Send("6");
  EXPECT_EQ(t->ExitCode(), 0);
}

}  // namespace
}  // namespace quillock::e2e
