#include "cli/cli.hpp"
#include "config/config.hpp"
#include "main/final_error.hpp"
#include "main/flows.hpp"
#include "main/report_flow.hpp"
#include "main/update.hpp"
#include "platform/async/interrupt.hpp"
#include "platform/async/runtime.hpp"

#include <cstdio>
#include <filesystem>
#include <malloc.h>
#include <variant>

namespace bramix {
namespace {

namespace fs = std::filesystem;

template <class... F> struct Overloaded : F... { using F::operator()...; };

async::Task<Result<>> dispatch(const Cli& cli, const fs::path& root, const Config& config) {
  if (!cli.command)
    return cmd_check(root, cli.only, cli.filter, config);
  return std::visit(
      Overloaded{
          [&](const CheckCommand&) { return cmd_check(root, cli.only, cli.filter, config); },
          [&](const UpdateCommand& u) {
            return cmd_update(root, cli.only, cli.filter, config, u.all);
          },
          [&](const ListCommand&) { return cmd_list(root, cli.only); },
          [&](const ReportCommand& r) { return cmd_report(root, cli.only, cli.filter, config, r); },
      },
      *cli.command);
}

async::Task<int> main_body(int argc, char** argv) {
  const Cli cli = Cli::parse(argc, argv);
  const fs::path root = ".";
  const Config config = config::load(root);
  auto result = co_await dispatch(cli, root, config);
  std::fflush(stdout);
  if (!result) {
    std::fputs(format_final_error(result.error()).c_str(), stderr);
    co_return 1;
  }
  co_return 0;
}

} // namespace
} // namespace bramix

int main(int argc, char** argv) {
  // Memory given back stays with the process for the next answer: received bodies and curl's
  // buffers come and go by the hundred, and handing their pages to the system and faulting
  // fresh ones in again costs more than the work done in them.
  (void)mallopt(M_TRIM_THRESHOLD, 64 << 20);
  (void)mallopt(M_MMAP_THRESHOLD, 2 << 20);
  // Tables and notes go out line by line, also when standard output is a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Ctrl-C, SIGTERM and SIGHUP end the run from its waits, after its children, the terminal mode
  // and half-written files are seen to.
  bramix::async::interrupt::install();
  return bramix::async::run_main([&] { return bramix::main_body(argc, argv); });
}
