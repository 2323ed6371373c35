#include "app/title_screen.h"

#include "cipher/keystream.h"
#include "platform/colors.h"
#include "screen/boxes.h"
#include "screen/effects.h"
#include "screen/video.h"

namespace quillock::app {

namespace {

constexpr int kScrollUpwards = 1;
constexpr int kScrollDelayMs = 25;

}  // namespace

uint32_t TitleSeed(const platform::TimeOfDay& time) {
  const auto secondPart = static_cast<uint32_t>(time.second * 256 + time.hundredths);
  const auto minutePart = static_cast<uint32_t>(time.hour * 256 + time.minute);
  return secondPart * 65536u + minutePart;
}

platform::VideoBuffer TitleField(uint32_t seed) {
  cipher::Keystream generator;
  generator.Seed(seed);
  platform::VideoBuffer field;
  for (platform::Cell& cell : field) {
    cell.character = static_cast<uint8_t>(generator.Next(kTitleRange) + 32);
    cell.attribute = kTitleFieldAttribute;
  }
  return field;
}

void DrawTitle() {
  platform::ClearWindow();
  screen::HideCursor();
  // Built in memory and copied in one move, so the whole field shows at once.
  screen::VideoSegment() = TitleField(TitleSeed(platform::GetTimeOfDay()));

  screen::DrawBox(1, 1, 80, 25, platform::color::kBlack, platform::color::kBlack,
                  screen::kDoubleLineStyle);
  screen::DrawBox(2, 2, 79, 24, platform::color::kWhite, platform::color::kRed,
                  screen::kDoubleLineStyle);
  screen::DrawBox(3, 3, 78, 23, platform::color::kWhite, platform::color::kRed,
                  screen::kDoubleLineStyle);
  screen::DrawBox(4, 4, 77, 22, platform::color::kWhite, platform::color::kRed,
                  screen::kDoubleLineStyle);
  screen::ExplodeBox(16, 6, 64, 20, platform::color::kRed, platform::color::kBlack,
                     screen::kDoubleLineStyle);

  screen::WriteCentred(8, platform::color::kYellow, platform::color::kBlack, kTitleProduct);
  screen::WriteCentred(10, platform::color::kYellow, platform::color::kBlack, kTitleByLine);
  screen::WriteCentred(11, platform::color::kYellow, platform::color::kBlack, kTitleNameLine);
  screen::WriteCentred(12, platform::color::kYellow, platform::color::kBlack, kTitleAddressLine1);
  screen::WriteCentred(13, platform::color::kYellow, platform::color::kBlack, kTitleAddressLine2);
  screen::WriteCentred(14, platform::color::kYellow, platform::color::kBlack, kTitleCreditLine);
  screen::WriteCentred(18, platform::color::kYellow, platform::color::kBlack, kTitlePrompt);

  // The colours of the blank rows the scroll-off brings in.
  platform::SetTextColor(platform::color::kWhite);
  platform::SetTextBackground(platform::color::kBlack);
}

void TitleScreen() {
  DrawTitle();
  screen::WaitForKeyOrShift("");
  screen::ScrollOff(kScrollUpwards, kScrollDelayMs);
  screen::ShowCursor();
}

}  // namespace quillock::app
