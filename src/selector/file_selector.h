#pragma once

namespace quillock::selector {

// "Select Files": the full-screen selector over the current directory.
void FileSelector();

}  // namespace quillock::selector
