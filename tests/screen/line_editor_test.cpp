/*
 * Types scripted keys into the line editor and compares both the returned text and the cells on
 * the screen, since masking, fill characters and upper-casing can make the two differ. Most tests
 * go through Edit, which pins the field to one place in a small window, while Field reads that
 * place in screen coordinates. All keys must be queued before the call, because the editor does
 * not return until a key ends it.
 */
#include "screen/line_editor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "screen_fixture.h"

namespace quillock::screen {
namespace {

using namespace testing;

// The password field of the status panel: window 31..74 x 9..18, column 15 of
// row 3, which is screen column 45 of row 11.
constexpr int kFieldColumn = 45;
// Window positions count from 1, so the column is 31 + 15 - 1 and the row 9 + 3 - 1.
constexpr int kFieldRow = 11;

class LineEditorTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    platform::SetWindow(31, 9, 74, 18);
  }

  // In the password field, whatever else the options say.
  static std::optional<std::string> Edit(LineEditorOptions o = {.maxLength = 20,
                                                                .upperCase = true}) {
    // The position is overwritten in the caller's copy, so a test cannot move the field away from
    // where Field looks.
    o.column = 15;
    o.row = 3;
    return LineEditor(o);
  }
  // A length one above the field's width also takes in the cell after it, which shows whether the
  // editor wrote too far.
  std::string Field(int length) {
    return Cells(kFieldRow, kFieldColumn, kFieldColumn + length - 1);
  }
};

TEST_F(LineEditorTest, ATwentyFirstCharacterIsDroppedAndBackspaceTakesOneBack) {
  console->PushText("abcdefghijklmnopqrstu");  // 21
  console->PushKey('\b');
  console->PushKey('\r');
  // The 'u' finds 20 places taken and is dropped, then Backspace removes the 'T', which leaves 19
  // letters.
  EXPECT_EQ(Edit(), "ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(Field(21), "ABCDEFGHIJKLMNOPQRS  ");
  EXPECT_TRUE(console->Sounds().empty());  // dropped without a sound
}

TEST_F(LineEditorTest, FinishingWhenFullEndsOnTheLastPlace) {
  console->PushText("abcd");
  EXPECT_EQ(Edit({.maxLength = 3, .upperCase = true, .finishWhenFull = true}), "ABC");
  // The third letter ends the input without Enter, so the 'd' stays queued for the next reader.
  EXPECT_EQ(console->KeysLeft(), 1u);
  EXPECT_EQ(Field(4), "ABC ");
}

TEST_F(LineEditorTest, EscAfterTypingGivesTheEmptyTextAndKeepsTheEcho) {
  console->PushText("ab\x1b");
  EXPECT_EQ(Edit(), std::nullopt);
  EXPECT_EQ(Field(3), "AB ");
  // The line end was written: window column 1 of the next row.
  EXPECT_EQ(platform::CursorColumn(), 1);
  EXPECT_EQ(platform::CursorRow(), 4);
}

TEST_F(LineEditorTest, EnterOnAnEmptyFieldGivesTheEmptyText) {
  console->PushKey('\r');
  // Enter gives a present but empty string, whereas Esc gives nullopt, so a caller can tell the
  // two apart.
  EXPECT_EQ(Edit(), std::optional<std::string>(""));
}

TEST_F(LineEditorTest, BackspaceOnAnEmptyFieldWritesNothing) {
  console->PushKey('\b');
  console->PushKey('\b');
  console->PushText("x\r");
  EXPECT_EQ(Edit({.fill = '.', .maxLength = 20, .upperCase = true}), "X");
  // One letter and 19 fill characters make up the 20 places, and the blank after them lies outside
  // the field.
  EXPECT_EQ(Field(21), "X................... ");
}

TEST_F(LineEditorTest, BackspaceShowsTheFillWithTheCursorOnIt) {
  console->PushText("abc\b\b");
  console->PushKey('\r');
  EXPECT_EQ(Edit({.fill = '_', .maxLength = 20, .upperCase = true}), "A");
  // Each Backspace puts back the fill character and not a space.
  EXPECT_EQ(Field(4), "A___");
}

TEST_F(LineEditorTest, TheCursorStandsOnTheFreedPlace) {
  console->PushText("abc\b");
  console->PushText("z\r");
  EXPECT_EQ(Edit(), "ABZ");
  EXPECT_EQ(Field(4), "ABZ ");
}

TEST_F(LineEditorTest, UpperCasingChangesOnlyLetters) {
  console->PushText("aZ1~ q\r");
  EXPECT_EQ(Edit(), "AZ1~ Q");
  EXPECT_EQ(Field(6), "AZ1~ Q");
  // The same keys go into the same field again, now with their case kept.
  console->PushText("aZ1~ q\r");
  EXPECT_EQ(Edit({.maxLength = 20, .upperCase = false}), "aZ1~ q");
  EXPECT_EQ(Field(6), "aZ1~ q");
}

TEST_F(LineEditorTest, MaskingShowsStarsButKeepsTheCharacters) {
  console->PushText("se cret\r");
  EXPECT_EQ(Edit({.maxLength = 20, .upperCase = true, .mask = true}), "SE CRET");
  // The space is masked too: seven characters give seven stars.
  EXPECT_EQ(Field(8), "******* ");
}

TEST_F(LineEditorTest, ExtendedAndControlKeysAreIgnored) {
  console->PushKey('a');
  console->PushExtended(72);  // Up
  // If the leading zero were ignored, the 13 would end the input before the 'b'.
  console->PushExtended(13);  // an extended key whose scan code is that of Enter
  for (const char code : {'\x01', '\t', '\x7f', '\xc8', '\x1a'}) console->PushKey(code);
  console->PushText("b\r");
  EXPECT_EQ(Edit(), "AB");
  EXPECT_EQ(Field(3), "AB ");
}

TEST_F(LineEditorTest, APreTypedCharacterStartsTheResult) {
  LineEditorOptions o{.maxLength = 20, .upperCase = true, .mask = true, .preTyped = 'k'};
  console->PushText("ey\r");
  // The pre-typed character is upper-cased and masked like a typed one.
  EXPECT_EQ(Edit(o), "KEY");
  EXPECT_EQ(Field(4), "*** ");
  o.preTyped = std::nullopt;
  console->PushText("ey\r");
  EXPECT_EQ(Edit(o), "EY");
}

TEST_F(LineEditorTest, TheFieldFollowsThePromptAndTheColoursStay) {
  platform::SetWindow(1, 1, 80, 25);
  console->PushText("a.b\r");
  EXPECT_EQ(LineEditor({.column = 5,
                        .row = 2,
                        .textColor = 14,
                        .background = 1,
                        .fill = '.',
                        .prompt = "File:",
                        .maxLength = 12,
                        .upperCase = true}),
            "A.B");
  // The prompt takes columns 5 to 9 and the 12 places of the field columns 10 to 21.
  EXPECT_EQ(Cells(2, 5, 21), "File:A.B.........");
  EXPECT_EQ(Cells(2, 22, 22), " ");
  EXPECT_EQ(console->AttributeAt(5, 2), 0x1E);
  EXPECT_EQ(console->AttributeAt(21, 2), 0x1E);
  EXPECT_EQ(platform::TextAttribute(), 0x1E);
  EXPECT_EQ(platform::CursorColumn(), 1);
  EXPECT_EQ(platform::CursorRow(), 3);
}

TEST_F(LineEditorTest, EditLineWritesItsPromptAtTheCursor) {
  platform::GoTo(3, 5);
  console->PushText("ok\r");
  EXPECT_EQ(EditLine({.prompt = "Name: ", .maxLength = 8}), "ok");
  // Column 3 and row 5 of the window are column 33 and row 13 of the screen.
  EXPECT_EQ(Cells(13, 33, 40), "Name: ok");
}

TEST_F(LineEditorTest, ALengthAbove255KeepsTheResultAt255) {
  for (const bool finish : {false, true}) {
    platform::SetWindow(1, 1, 80, 25);
    platform::GoTo(1, 1);
    console->PushText(std::string(300, 'x'));
    console->PushKey('\r');
    EXPECT_EQ(EditLine({.maxLength = 300, .finishWhenFull = finish}), std::string(255, 'x'))
        << finish;
    // Even with finishWhenFull the input does not end at 255: the remaining 45 characters and the
    // Enter are read as well.
    EXPECT_EQ(console->KeysLeft(), 0u);
  }
}

}  // namespace
}  // namespace quillock::screen
