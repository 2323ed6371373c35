#include "selector/file_selector.h"

namespace quillock::selector {

void FileSelector() {}

}  // namespace quillock::selector
