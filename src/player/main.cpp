#include <cstdio>

int main() {
  std::printf("ferrowane %s\n", FERROWANE_VERSION);
  return 0;
}
