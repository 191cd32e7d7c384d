// The package.json reader and rewriter: whatever the reader lists, the rewriter writes back as
// JSON that lists the same entries.

#include "entries.hpp"
#include "plugins/npm/npm.hpp"
#include "plugins/npm/rewrite.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace bramix::fuzz {

namespace {

// The reader takes a file: one per process, rewritten for each input, removed at exit.
struct ManifestFile {
  std::filesystem::path dir = base() / ("bramix-fuzz-" + std::to_string(::getpid()));
  // Memory-backed where the system has it: the file is written three times per input.
  static std::filesystem::path base() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec))
      return "/dev/shm";
    return std::filesystem::temp_directory_path();
  }
  ManifestFile() { std::filesystem::create_directories(dir); }
  ~ManifestFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

std::filesystem::path manifest_path() {
  static const ManifestFile file;
  return file.dir / "package.json";
}

Result<DependencyList> list(std::string_view text) {
  std::ofstream(manifest_path(), std::ios::binary | std::ios::trunc)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  return plugins::npm::read_manifest_dependencies(manifest_path());
}

std::vector<std::pair<std::string, DependencyKind>> names(const DependencyList& deps) {
  std::vector<std::pair<std::string, DependencyKind>> out;
  for (const auto& dep : deps)
    out.emplace_back(dep.name, dep.kind);
  return out;
}

} // namespace

void package_json(std::string_view data) {
  auto listed = list(data);
  if (!listed)
    return;
  DependencyList chosen = *listed;
  for (auto& dep : chosen)
    dep.latest = "2.0.0";
  for (bool preserve_range : {true, false}) {
    auto written = plugins::npm::rewrite_manifest(data, chosen, preserve_range);
    expect(written.has_value(), "a manifest the reader lists can be rewritten");
    auto relisted = list(*written);
    expect(relisted.has_value(), "a rewritten manifest reads again");
    expect(names(*relisted) == names(*listed), "a rewrite keeps every entry");
  }
}

} // namespace bramix::fuzz
