// Renders the 80 x 25 text buffer as an SVG picture: the cells with their
// DOS colours and the code page 437 characters.
#pragma once

#include <string>

#include "platform/console.h"

namespace quillock::tools {

std::string RenderSvg(const platform::VideoBuffer& buffer, const std::string& title);

}  // namespace quillock::tools
