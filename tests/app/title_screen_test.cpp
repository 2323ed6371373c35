#include "app/title_screen.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_fixture.h"

namespace quillock::app {
namespace {

using testing::AppTest;

TEST(TitleSeed, PacksTheTimeOfDay) {
  struct {
    platform::TimeOfDay time;
    uint32_t seed;
  } cases[] = {
      {{0, 0, 0, 0}, 0},
      {{13, 45, 7, 89}, 123276589},
      {{0, 7, 30, 50}, 506593287},
      {{23, 59, 59, 99}, 996349755},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TitleSeed(c.time), c.seed) << c.time.hour << ":" << c.time.minute;
}

TEST(TitleField, FollowsTheGeneratorInScreenOrder) {
  // From seed 123276589: state := state * 134775813 + 1 (mod 2^32), character
  // := (state >> 16) mod 223 + 32.
  const platform::VideoBuffer field = TitleField(123276589);
  const uint8_t first[] = {82, 111, 253, 56, 81, 111, 85, 213};
  for (std::size_t i = 0; i < std::size(first); ++i) {
    EXPECT_EQ(field[i].character, first[i]) << i;
    EXPECT_EQ(field[i].attribute, 0x0F) << i;
  }
  // Cell 325 is column 5 of row 5, the first corner of the visible ring.
  const uint8_t ring[] = {137, 140, 157, 37, 214, 174};
  for (std::size_t i = 0; i < std::size(ring); ++i) EXPECT_EQ(field[324 + i].character, ring[i]);
}

TEST(TitleField, CodesStayBetween32And254) {
  for (uint32_t seed : {0u, 1u, 123276589u, 996349755u, 0xFFFFFFFFu}) {
    const platform::VideoBuffer field = TitleField(seed);
    for (const platform::Cell& cell : field) {
      ASSERT_GE(cell.character, 32) << seed;
      ASSERT_LE(cell.character, 254) << seed;
    }
    // All 223 codes come up in 2000 draws of a fair generator; a range cut
    // short would show here.
    EXPECT_EQ(std::max_element(field.begin(), field.end(),
                               [](auto a, auto b) { return a.character < b.character; })
                  ->character,
              254)
        << seed;
  }
}

TEST(TitleField, DiffersFromSecondToSecond) {
  EXPECT_NE(TitleField(TitleSeed({10, 0, 1, 0})), TitleField(TitleSeed({10, 0, 2, 0})));
}

class TitleScreenTest : public AppTest {};

TEST_F(TitleScreenTest, DrawsFieldFramesBoxAndTexts) {
  console->SetTime(13, 45, 7, 89);
  DrawTitle();
  EXPECT_EQ(Differences(layout::TitlePicture(TitleField(123276589))), "");
  // The ring's first cell as the generator gives it.
  EXPECT_EQ(console->CharAt(5, 5), 137);
  EXPECT_TRUE(console->Shape().Hidden());
  // Direct writes only: the console's cursor stays at the top-left corner.
  EXPECT_EQ(console->CursorScreenColumn(), 1);
  EXPECT_EQ(console->CursorScreenRow(), 1);
  EXPECT_EQ(platform::TextAttribute(), 0x0F);
}

TEST_F(TitleScreenTest, AKeyEndsItAndTheScreenScrollsAwayWithATickPerRow) {
  console->PushKey('a');
  TitleScreen();
  layout::Picture empty;
  layout::PaintBlanksElsewhere(empty, 0x0F);
  EXPECT_EQ(Differences(empty), "");
  EXPECT_FALSE(console->Shape().Hidden());
  EXPECT_EQ(console->KeysLeft(), 0u);
  // The exploding box's 24 frames, paced 15 ms apart, then 25 rows of 25 ms.
  EXPECT_EQ(console->SleptMs(), 23u * 15u + 25u * 25u);
  int ticks = 0;
  for (const platform::SoundEvent& sound : console->Sounds())
    ticks += sound.kind == platform::SoundEvent::kTone && sound.hz == 3000 ? 1 : 0;
  EXPECT_EQ(ticks, 25);
}

TEST_F(TitleScreenTest, AnExtendedKeyIsTakenWhole) {
  console->PushExtended(72);
  TitleScreen();
  EXPECT_FALSE(platform::KeyPressed());
}

TEST_F(TitleScreenTest, CtrlBreakIsAKeyLikeAnyOther) {
  console->PushKey(3);
  TitleScreen();
  EXPECT_EQ(console->KeysLeft(), 0u);
}

TEST_F(TitleScreenTest, AShiftChangeEndsTheWaitAndTakesNothing) {
  console->PushShiftState(platform::kLeftShift);
  console->PushKey('x');
  TitleScreen();
  EXPECT_EQ(console->KeysLeft(), 1u);
  EXPECT_EQ(platform::ReadKey(), 'x');
}

}  // namespace
}  // namespace quillock::app
