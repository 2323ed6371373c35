/*
 * Checks the path from a DOS text screen to terminal output: code page 437 bytes become Unicode or
 * ASCII, attributes become colour sequences, and Render appends to a string the bytes that bring
 * the terminal from the last picture to the new one. A presenter remembers what it sent, so the
 * tests render once, clear the string and then look at what the next call adds. Resize sets the
 * size that Render works with; if the picture does not fit, a notice takes its place until it
 * does. CellVisible tells which cells show something, and PlainText turns the buffer into lines
 * without colours.
 */
#include "platform/terminal_presenter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"

namespace quillock::platform {
namespace {

VideoBuffer Blank() {
  VideoBuffer buffer;
  buffer.fill(Cell{});
  return buffer;
}

// Columns and rows count from 1 and the buffer from 0: column 31 of row 9 is cell 8 * 80 + 30 =
// 670. The text is not clipped, so callers must keep it within the row.
void Put(VideoBuffer& buffer, int column, int row, std::string_view text, uint8_t attribute) {
  for (std::size_t i = 0; i < text.size(); ++i)
    buffer[(row - 1) * kScreenColumns + column - 1 + static_cast<int>(i)] = {
        static_cast<uint8_t>(text[i]), attribute};
}

TEST(Cp437, EveryCodeRoundTripsThroughUnicode) {
  for (int code = 0; code < 256; ++code) {
    const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(code));
    // The way back gives the same code for all 256 values, so no two codes may share a Unicode
    // character.
    ASSERT_EQ(UnicodeToCp437(cp), code) << code;
    // Printable ASCII maps to itself. Code 127 is left out because it has a picture of its own
    // here, the house in the table below.
    if (code >= 32 && code < 127) {
      EXPECT_EQ(cp, static_cast<char32_t>(code));
    }
  }
}

TEST(Cp437, KnownCharacters) {
  struct {
    uint8_t code;
    char32_t unicode;
    char ascii;
  } cases[] = {
      {0x18, U'↑', '^'}, {0x19, U'↓', 'v'},      {0x1A, U'→', '>'}, {0x1B, U'←', '<'},
      {0x01, U'☺', 'o'}, {0x7F, U'⌂', '^'},      {0xB0, U'░', '.'}, {0xB3, U'│', '|'},
      {0xBA, U'║', '|'}, {0xC4, U'─', '-'},      {0xCD, U'═', '-'}, {0xC9, U'╔', '+'},
      {0xDA, U'┌', '+'}, {0xD9, U'┘', '+'},      {0xDB, U'█', '#'}, {0x82, U'é', 'e'},
      {0x9C, U'£', 'L'}, {0xE1, U'ß', 'B'},      {0xE3, U'π', 'p'}, {0xF8, U'°', 'o'},
      {0xFE, U'■', '#'}, {0xFF, U'\u00A0', ' '}, {'A', U'A', 'A'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.code), c.unicode) << int(c.code);
    EXPECT_EQ(Cp437ToAscii(c.code), c.ascii) << int(c.code);
  }
  // The fallback of each code, those below 32 included, must be a printable character, since a
  // control byte would act on the terminal instead of showing.
  for (int code = 0; code < 256; ++code) {
    const char ascii = Cp437ToAscii(static_cast<uint8_t>(code));
    EXPECT_TRUE(ascii >= 32 && ascii < 127) << code;
  }
}

TEST(Cp437, Utf8Encoding) {
  // One character for each UTF-8 length from one to four bytes. U+00E9, for example, splits into
  // its top bits 3 and low six bits 0x29, giving C3 A9.
  std::string out;
  AppendUtf8(out, U'A');
  AppendUtf8(out, U'é');
  AppendUtf8(out, U'╔');
  AppendUtf8(out, U'\U0001F600');
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80");
}

TEST(ScreenPresenter, FirstPictureClearsAndDrawsEverything) {
  ScreenPresenter presenter;
  std::string out;
  presenter.Render(Blank(), 1, 1, CursorShape{}, out);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // output begins with the colour reset and the clear.
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
  // 80 x 25 is 2000 cells, and each takes at least one byte.
  EXPECT_GE(out.size(), 2000u);
}

TEST(ScreenPresenter, SmallChangeSendsOnlyTheChangedCells) {
  ScreenPresenter presenter;
  VideoBuffer buffer = Blank();
  std::string out;
  presenter.Render(buffer, 1, 1, CursorShape{}, out);
  // Render appends, so the string has to be emptied before the next output can be compared on its
  // own.
  out.clear();
  presenter.Render(buffer, 1, 1, CursorShape{}, out);
  EXPECT_EQ(out, "");  // nothing changed, nothing sent

  Put(buffer, 31, 9, "42%", 0x1E);
  presenter.Render(buffer, 1, 1, CursorShape{}, out);
  // Terminal positions are row first, so column 31 of row 9 is 9;31. Attribute 0x1E is bright
  // yellow on blue, 93 and 44, and the cursor goes back to its place after the text.
  EXPECT_EQ(out, "\x1b[9;31H\x1b[0;93;44m42%\x1b[1;1H");

  out.clear();
  // Column 32 holds the 2 of "42%", so one cell differs. It is sent without a colour sequence
  // because the last one sent still applies; the corner at 80, 25 needs both a move and a new
  // colour.
  Put(buffer, 32, 9, "7", 0x1E);
  Put(buffer, 80, 25, "\xC9", 0x07);
  presenter.Render(buffer, 1, 1, CursorShape{}, out);
  EXPECT_EQ(out, "\x1b[9;32H7\x1b[25;80H\x1b[0;37;40m\xE2\x95\x94\x1b[1;1H");
}

TEST(ScreenPresenter, CursorFollowsShapeAndPlace) {
  ScreenPresenter presenter;
  const VideoBuffer buffer = Blank();
  std::string out;
  presenter.Render(buffer, 5, 7, CursorShape{}, out);
  EXPECT_NE(out.find("\x1b[7;5H\x1b[?25h"), std::string::npos);
  out.clear();
  presenter.Render(buffer, 5, 7, CursorShape{0x20, 0}, out);
  EXPECT_EQ(out, "\x1b[?25l");
  out.clear();
  presenter.Render(buffer, 9, 7, CursorShape{0x20, 0}, out);
  EXPECT_EQ(out, "");  // a hidden cursor need not move
  // The cursor moved while hidden, so showing it again must also send the new place, and before
  // the show sequence.
  presenter.Render(buffer, 9, 7, CursorShape{6, 7}, out);
  EXPECT_EQ(out, "\x1b[7;9H\x1b[?25h");
}

TEST(ScreenPresenter, DosColoursMapToTerminalColours) {
  // DOS counts blue as 1 and red as 4, terminals the other way round, so 0x01 gives 34 and 0x04
  // gives 31. Bit 7 is blink and not part of the background: 0x9E is background 1 with a trailing
  // 5. In monochrome a background other than black becomes reverse video and a bright foreground
  // becomes bold. Each sequence starts with 0, so nothing of the previous colour lingers.
  struct {
    uint8_t attribute;
    ColorMode mode;
    const char* sgr;
  } cases[] = {
      {0x07, ColorMode::kColor16, "\x1b[0;37;40m"},
      {0x01, ColorMode::kColor16, "\x1b[0;34;40m"},
      {0x04, ColorMode::kColor16, "\x1b[0;31;40m"},
      {0x06, ColorMode::kColor16, "\x1b[0;33;40m"},
      {0x0E, ColorMode::kColor16, "\x1b[0;93;40m"},
      {0x0C, ColorMode::kColor16, "\x1b[0;91;40m"},
      {0x30, ColorMode::kColor16, "\x1b[0;30;46m"},
      {0x9E, ColorMode::kColor16, "\x1b[0;93;44;5m"},
      {0x0E, ColorMode::kBoldBright, "\x1b[0;1;33;40m"},
      {0x70, ColorMode::kMonochrome, "\x1b[0;7m"},
      {0x1F, ColorMode::kMonochrome, "\x1b[0;7;1m"},
      {0x07, ColorMode::kMonochrome, "\x1b[0m"},
      {0x8F, ColorMode::kMonochrome, "\x1b[0;1;5m"},
  };
  for (const auto& c : cases) {
    ScreenPresenter presenter({true, c.mode});
    EXPECT_EQ(presenter.Sgr(c.attribute), c.sgr) << int(c.attribute);
  }
}

// Colours are how the program hides a frame (black on black); without them
// such cells must still show nothing, while every other text shows.
TEST(ScreenPresenter, MonochromeKeepsSameColourCellsUnseen) {
  ScreenPresenter presenter({false, ColorMode::kMonochrome});
  VideoBuffer buffer = Blank();
  std::string out;
  presenter.Render(buffer, 1, 1, CursorShape{}, out);
  out.clear();
  // In black on black the letters and the corner, a '+' in ASCII, must not be sent at all, because
  // this mode has no colours to hide them. The other two rows differ in foreground and background
  // and must show.
  Put(buffer, 1, 1, "\xC9HID", 0x00);
  Put(buffer, 1, 2, "SEEN", 0x04);
  Put(buffer, 1, 3, "BAR", 0x70);
  presenter.Render(buffer, 1, 1, CursorShape{}, out);
  EXPECT_EQ(out.find("HID"), std::string::npos) << out;
  EXPECT_EQ(out.find('+'), std::string::npos) << out;
  EXPECT_NE(out.find("SEEN"), std::string::npos) << out;
  EXPECT_NE(out.find("BAR"), std::string::npos) << out;
}

TEST(ScreenPresenter, AsciiFallbackDrawsReadableBoxes) {
  ScreenPresenter presenter({false, ColorMode::kColor16});
  VideoBuffer buffer = Blank();
  std::string out;
  presenter.Render(buffer, 1, 1, CursorShape{}, out);
  out.clear();
  Put(buffer, 1, 1, "\xC9\xCD\xBB\xBA\x18", 0x07);
  presenter.Render(buffer, 1, 1, CursorShape{}, out);
  EXPECT_NE(out.find("+-+|^"), std::string::npos) << out;
  // No byte may have its high bit set, or part of a UTF-8 sequence slipped through. The cast
  // matters where char is signed, since such bytes would then be negative and pass.
  for (char ch : out) EXPECT_LT(static_cast<unsigned char>(ch), 0x80);
}

TEST(ScreenPresenter, TooSmallShowsTheNoticeOnceAndRepaintsWhenItGrows) {
  ScreenPresenter presenter;
  VideoBuffer buffer = Blank();
  Put(buffer, 1, 1, "Title", 0x1E);
  std::string out;
  presenter.Render(buffer, 1, 1, CursorShape{}, out);
  EXPECT_FALSE(presenter.ShowingNotice());
  // Wide enough but too low: 20 rows are fewer than the 24 needed at least.
  presenter.Resize(100, 20);
  out.clear();
  presenter.Render(buffer, 1, 1, CursorShape{}, out);
  EXPECT_TRUE(presenter.ShowingNotice());
  EXPECT_NE(
      out.find(
          "Please make the terminal at least 80 x 24 (it is 100 x 20) or press Ctrl-C to quit."),
      std::string::npos)
      << out;
  EXPECT_EQ(out.find("Title"), std::string::npos);
  out.clear();
  presenter.Render(buffer, 1, 1, CursorShape{}, out);
  EXPECT_EQ(out, "");
  // Narrower than the notice: it is broken between words, one line a row.
  presenter.Resize(30, 10);
  // The first line has 27 characters and " least" would make it 33, over the 30 columns. The
  // second has 29, so " or" moves to the third.
  presenter.Render(buffer, 1, 1, CursorShape{}, out);
  EXPECT_NE(out.find("\x1b[1;1HPlease make the terminal at\x1b[2;1Hleast 80 x 24 (it is 30 x "
                     "10)\x1b[3;1Hor press Ctrl-C to quit."),
            std::string::npos)
      << out;
  out.clear();
  presenter.Resize(80, 25);
  // The notice overwrote the picture, so the whole screen is sent again although the buffer did
  // not change.
  presenter.Render(buffer, 1, 1, CursorShape{}, out);
  EXPECT_FALSE(presenter.ShowingNotice());
  EXPECT_NE(out.find("Title"), std::string::npos);
  EXPECT_GE(out.size(), 2000u);
}

TEST(ScreenPresenter, ATinyTerminalGetsWhatFitsOfTheNotice) {
  ScreenPresenter presenter;
  presenter.Resize(6, 2);
  std::string out;
  presenter.Render(Blank(), 1, 1, CursorShape{}, out);
  EXPECT_TRUE(presenter.ShowingNotice());
  // "Please" fills the six columns exactly, and "make the" would need eight. With two rows the
  // rest of the notice is dropped, and no move to a third row may be sent.
  EXPECT_NE(out.find("\x1b[1;1HPlease\x1b[2;1Hmake"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[3;1H"), std::string::npos) << out;
}

// Most terminals open at 80 x 24. Row 25 is shown only when it shows
// something; a black-on-black frame (the title's) does not count.
TEST(ScreenPresenter, TwentyFourRowsShowTheFirst24RowsWhileRow25IsInvisible) {
  ScreenPresenter presenter;
  presenter.Resize(80, 24);
  VideoBuffer buffer = Blank();
  // Row 24 is the last one that fits. Row 25 holds a black-on-black frame and blanks on black,
  // neither of which can be seen, so no notice is needed.
  Put(buffer, 1, 24, "BOTTOM", 0x0E);
  Put(buffer, 1, 25, "\xC8\xCD\xCD\xBC", 0x00);
  Put(buffer, 10, 25, "   ", 0x0F);
  std::string out;
  presenter.Render(buffer, 5, 24, CursorShape{}, out);
  EXPECT_FALSE(presenter.ShowingNotice());
  EXPECT_NE(out.find("BOTTOM"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[25;"), std::string::npos) << "nothing is drawn below row 24";
  EXPECT_NE(out.find("\x1b[24;5H\x1b[?25h"), std::string::npos) << out;

  // The cursor on row 25 has no place to show.
  out.clear();
  presenter.Render(buffer, 5, 25, CursorShape{}, out);
  EXPECT_EQ(out, "\x1b[?25l");

  struct {
    const char* what;
    const char* text;
    uint8_t attribute;
  } visible[] = {
      {"a character", "x", 0x07},
      {"a blank on a coloured background", " ", 0x10},
      {"a frame in a colour of its own", "\xCD", 0x08},
  };
  for (const auto& v : visible) {
    SCOPED_TRACE(v.what);
    // Each case changes a copy, so row 25 of the shared buffer stays invisible and can be rendered
    // again below to bring the picture back.
    VideoBuffer shows = buffer;
    Put(shows, 40, 25, v.text, v.attribute);
    out.clear();
    presenter.Render(shows, 1, 1, CursorShape{}, out);
    EXPECT_TRUE(presenter.ShowingNotice());
    // The notice now asks for 25 rows, not 24, because row 25 has something to show. The search
    // text stops at "to", 76 characters long, as " quit." would make 82 and wraps to the next row.
    EXPECT_NE(
        out.find("Please make the terminal at least 80 x 25 (it is 80 x 24) or press Ctrl-C to"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("BOTTOM"), std::string::npos);
    // Row 25 back to nothing: the picture returns whole.
    out.clear();
    presenter.Render(buffer, 1, 1, CursorShape{}, out);
    EXPECT_FALSE(presenter.ShowingNotice());
    EXPECT_NE(out.find("BOTTOM"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[25;"), std::string::npos);
  }
}

TEST(ScreenPresenter, TwentyFourRowsThatGrowTo25DrawRow25Too) {
  ScreenPresenter presenter;
  presenter.Resize(80, 24);
  VideoBuffer buffer = Blank();
  Put(buffer, 1, 25, "\xC8\xCD", 0x00);
  std::string out;
  presenter.Render(buffer, 1, 1, CursorShape{}, out);
  out.clear();
  presenter.Resize(80, 25);
  presenter.Render(buffer, 1, 1, CursorShape{}, out);
  // With 25 rows the last one is drawn even though its frame is invisible, since the terminal's
  // own content there must be replaced.
  EXPECT_NE(out.find("\x1b[25;1H"), std::string::npos) << out;
}

TEST(CellVisible, ACellShowsACharacterInItsOwnColourOrAColouredBackground) {
  // A background in bits 4 to 6 shows with any character, even 'A' in its own colour (0x11). On
  // black, the character must not be 0, space or 0xFF, and the foreground must not be 0. Blink is
  // no background: 0x80 stays unseen, while 0x8E shows through its foreground 14.
  struct {
    Cell cell;
    bool visible;
  } cases[] = {
      {{' ', 0x07}, false},  {{0, 0x0F}, false},  {{0xFF, 0x0E}, false}, {{'A', 0x00}, false},
      {{0xC9, 0x00}, false}, {{'A', 0x07}, true}, {{'A', 0x08}, true},   {{' ', 0x10}, true},
      {{' ', 0x70}, true},   {{'A', 0x11}, true}, {{0xCD, 0x80}, false}, {{'A', 0x8E}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CellVisible(c.cell), c.visible)
        << int{c.cell.character} << "/" << std::hex << int{c.cell.attribute};
}

// Kept on the terminal's own screen, the report sits on the rows it had:
// row 1 empty, and the next line written lands on the cursor's row.
TEST(ScreenPresenter, PlainTextKeepsTheRowsFromTheTopDownToTheCursor) {
  ScreenPresenter presenter;
  VideoBuffer buffer = Blank();
  // Without any text there are no rows to keep, wherever the cursor is.
  EXPECT_EQ(presenter.PlainText(buffer, 10), "");
  Put(buffer, 1, 2, "An error has occured with Quillock.", 0x0F);
  Put(buffer, 1, 3, "Please contact: ", 0x0F);
  Put(buffer, 5, 5, "\xC9\xCD", 0x07);
  // The cursor is on row 7, so six line ends follow from the top: rows 1 to 5, then the empty row
  // 6. Trailing blanks go, as after "contact:", but the four leading ones on row 5 stay.
  EXPECT_EQ(presenter.PlainText(buffer, 7),
            "\r\nAn error has occured with Quillock.\r\nPlease contact:\r\n\r\n    \xE2\x95\x94"
            "\xE2\x95\x90\r\n\r\n");
  // A cursor above the last text keeps all of the text.
  EXPECT_EQ(presenter.PlainText(buffer, 1),
            "\r\nAn error has occured with Quillock.\r\nPlease contact:\r\n\r\n    \xE2\x95\x94"
            "\xE2\x95\x90\r\n");
}

}  // namespace
}  // namespace quillock::platform
