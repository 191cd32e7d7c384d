#include "cli/cli.hpp"

#include <cstdio>

int main(int argc, char** argv) {
  const bramix::Cli cli = bramix::Cli::parse(argc, argv);
  (void)cli;
  std::puts("bramix 0.9.1");
  return 0;
}
