#include "commands/selected_batch.h"

namespace quillock::commands {

void SelectedBatch(uint8_t) {}

}  // namespace quillock::commands
