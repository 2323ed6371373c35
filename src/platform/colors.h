// The sixteen text colours of the console by name, for every colour that
// the console, the boxes, the pop-ups and the menus are given.
#pragma once

namespace quillock::platform::color {

constexpr int kBlack = 0;
constexpr int kBlue = 1;
constexpr int kGreen = 2;
constexpr int kCyan = 3;
constexpr int kRed = 4;
constexpr int kMagenta = 5;
constexpr int kBrown = 6;
constexpr int kLightGray = 7;
constexpr int kDarkGray = 8;
constexpr int kLightBlue = 9;
constexpr int kLightGreen = 10;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;
constexpr int kLightMagenta = 13;
constexpr int kYellow = 14;
constexpr int kWhite = 15;
// Added to a text colour: the text blinks.
constexpr int kBlink = 128;

}  // namespace quillock::platform::color
