#include <cstdio>

int main() {
  std::puts("bramix 0.9.1");
  return 0;
}
