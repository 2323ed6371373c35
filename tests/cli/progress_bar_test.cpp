#include "cli/progress_bar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace quillock::cli {
namespace {

using namespace std::chrono_literals;

// The bar writes into a temporary file that the test reads back.
class ProgressBarTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(out_, nullptr); }
  void TearDown() override { std::fclose(out_); }
  std::string Written() {
    std::fflush(out_);
    std::string text;
    std::rewind(out_);
    for (int c; (c = std::fgetc(out_)) != EOF;) text += static_cast<char>(c);
    return text;
  }
  std::FILE* out_ = std::tmpfile();
  ProgressBar::Clock::time_point t0_ = ProgressBar::Clock::now();
};

TEST_F(ProgressBarTest, StaysHiddenForAFileThatIsQuicklyDone) {
  ProgressBar bar(out_, true, 80, 500ms);
  bar.Start("quick.txt", t0_);
  bar.Update(50, t0_ + 100ms);
  bar.Update(100, t0_ + 200ms);
  bar.Finish();
  EXPECT_EQ(Written(), "");
}

TEST_F(ProgressBarTest, ShowsASlowFileAndWipesTheLineAfterwards) {
  ProgressBar bar(out_, true, 80, 500ms);
  bar.Start("big.iso", t0_);
  bar.Update(10, t0_ + 100ms);
  bar.Update(40, t0_ + 600ms);
  EXPECT_TRUE(bar.Shown());
  bar.Phase("erasing the original", t0_ + 700ms);
  bar.Finish();
  const std::string text = Written();
  EXPECT_NE(text.find("\rbig.iso ["), std::string::npos) << text;
  EXPECT_NE(text.find("] 40%"), std::string::npos) << text;
  EXPECT_NE(text.find("erasing the original"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 4), "\r\x1b[K");
  EXPECT_EQ(text.find('\n'), std::string::npos) << "the bar never adds lines";
}

TEST_F(ProgressBarTest, DrawsNothingWhenStandardErrorIsNoTerminal) {
  ProgressBar bar(out_, false, 80, 0ms);
  bar.Start("big.iso", t0_);
  bar.Update(40, t0_ + 10s);
  bar.Finish();
  EXPECT_EQ(Written(), "");
}

TEST_F(ProgressBarTest, FitsANarrowTerminal) {
  ProgressBar bar(out_, true, 40, 0ms);
  bar.Start(std::string(100, 'n'), t0_);
  bar.Update(100, t0_ + 1s);
  std::string text = Written();
  const size_t end = text.find("\x1b[K");
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(end - 1, 40u) << text;  // the leading \r takes no column
  bar.Finish();
}

}  // namespace
}  // namespace quillock::cli
