#include "cli/cli.hpp"
#include "config/config.hpp"

#include <cstdio>

int main(int argc, char** argv) {
  const bramix::Cli cli = bramix::Cli::parse(argc, argv);
  const bramix::Config config = bramix::config::load(".");
  (void)cli;
  (void)config;
  std::puts("bramix 0.9.1");
  return 0;
}
