#include "commands/crypt_command.h"

namespace quillock::commands {

void CryptCommand(uint8_t) {}

}  // namespace quillock::commands
