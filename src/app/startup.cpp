#include "app/startup.h"

#include <cstdio>
#include <cstdlib>

namespace quillock::app {

void RunFullScreen() {
  std::puts("Quillock " QUILLOCK_VERSION ": the full-screen program is not built yet.");
  std::exit(0);
}

}  // namespace quillock::app
