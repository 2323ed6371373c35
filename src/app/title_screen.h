// The title shown once between start-up and the main screen: a field of
// random characters in red frames, the exploding box with the product and
// maker lines, a wait for any key, and the scroll-off.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/colors.h"
#include "platform/console.h"

namespace quillock::app {

inline constexpr std::string_view kTitleProduct = "Quillock Version 4.01";
inline constexpr std::string_view kTitleByLine = "A Data Encryption Program by";
inline constexpr std::string_view kTitleNameLine = "The Quillock Project";
// Where the manual is: the project has no address to give.
inline constexpr std::string_view kTitleAddressLine1 = "Manual: man quillock";
inline constexpr std::string_view kTitleAddressLine2 = "Summary: quillock --help";
inline constexpr std::string_view kTitleCreditLine = "Rebuilt for modern terminals";
inline constexpr std::string_view kTitlePrompt = "Press any key to continue:";

// The random characters lie in 32 + 0..222.
inline constexpr uint32_t kTitleRange = 223;
// White on black.
inline constexpr uint8_t kTitleFieldAttribute =
    platform::color::kBlack << 4 | platform::color::kWhite;

// (second x 256 + hundredths) x 65536 + (hour x 256 + minute).
uint32_t TitleSeed(const platform::TimeOfDay& time);

// The 2000 cells of the random field, in screen order, from that seed.
platform::VideoBuffer TitleField(uint32_t seed);

// Everything up to the wait: the screen cleared, the cursor hidden, the
// field, the frames, the exploded box and its texts; colours left at 15 on 0.
void DrawTitle();

// DrawTitle, then waits for a key or a shift change, scrolls the picture off
// the top with a tick per row, and shows the cursor again.
void TitleScreen();

}  // namespace quillock::app
