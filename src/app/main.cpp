#include <cstdio>

int main() {
  std::puts("Quillock " QUILLOCK_VERSION);
  return 0;
}
