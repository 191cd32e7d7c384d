// Benchmark of the upgrade analysis: 50 npm candidates whose package documents (1 to 20 MB,
// generated here) are served by the fake services with a fixed latency. Prints the requests
// sent, the bytes fetched and the wall time, beside what one request per look-up (three package
// documents per dependency and every ref candidate asked afresh) would cost.
//   build/bench/analysis_bench [latency-ms]

#include "fake/fake_server.hpp"
#include "platform/async/runtime.hpp"
#include "report/analysis.hpp"
#include "report/github_refs.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace bramix;

namespace {

// Sizes grow geometrically across the candidates, from MIN_MB for the first to MAX_MB for the
// last.
constexpr int PACKAGES = 50;
constexpr double MIN_MB = 1.0;
constexpr double MAX_MB = 20.0;

// What main needs of one generated candidate: its fake answers, its Dependency and its share of
// the baseline cost.
struct Package {
  std::string name;
  std::string repo; // owner/name on GitHub
  std::string current;
  std::string latest;
  std::vector<std::string> tags; // the refs that exist
  // The size on disk, charged in full for each fetch of the document.
  std::uintmax_t size = 0;
};

// Spells n by hundreds, tens and units: 100 gives "1.0.0", 1234 gives "12.3.4".
std::string version_of(int n) {
  return std::to_string(n / 100) + "." + std::to_string(n / 10 % 10) + "." + std::to_string(n % 10);
}

// Writes a package document of about `bytes` bytes: many versions with a handful of
// dependencies each; the first and last versions are the current and the target.
Package write_document(int index, std::uintmax_t bytes, const fs::path& file) {
  Package p;
  p.name =
      index % 4 == 0 ? "@bench/pkg-" + std::to_string(index) : "bench-pkg-" + std::to_string(index);
  // Every fifth package lives in one shared repository, as monorepo packages do.
  p.repo = index % 5 == 0 ? "bench/mono" : "bench/pkg-" + std::to_string(index);
  // Seeded by index, so each run writes the same documents.
  std::mt19937 rng(static_cast<unsigned>(index));
  std::ofstream out(file, std::ios::binary);
  out << R"({"name":")" << p.name
      << R"(","repository":{"type":"git","url":"git+https://github.com/)" << p.repo
      << R"(.git"},"homepage":"https://example.com/)" << index << R"(","versions":{)";
  // Roughly the header's length; the true size is read from disk afterwards.
  std::uintmax_t written = 200;
  int n = 100;
  bool first = true;
  while (written < bytes) {
    std::string entry = std::string(first ? "" : ",") + "\"" + version_of(n) + R"(":{"name":")" +
                        p.name + R"(","version":")" + version_of(n) + R"(","dependencies":{)";
    int deps = 3 + static_cast<int>(rng() % 8);
    for (int d = 0; d < deps; ++d)
      entry += (d ? "," : "") + std::string("\"dep-") + std::to_string(rng() % 40) + "\":\"^" +
               std::to_string(rng() % 9) + "." + std::to_string(rng() % 20) + ".0\"";
    entry += R"(},"dist":{"tarball":"https://registry.example/)" + p.name + "/-/" + version_of(n) +
             R"(.tgz","shasum":")" + std::string(40, static_cast<char>('a' + n % 26)) + R"("}})";
    out << entry;
    written += entry.size();
    // Every current is "^1.0.0", as n starts at 100; latest ends as the last version written.
    if (first)
      p.current = "^" + version_of(n);
    p.latest = version_of(n);
    first = false;
    ++n;
  }
  out << "}}";
  out.close();
  p.size = fs::file_size(file);
  // A third of the repositories tag "v1.2.3", a third "1.2.3", a third neither.
  std::string core = p.current.substr(1);
  // Shared-repository packages always get "v" tags, the rest go by index % 3: index 3 gets
  // "v1.0.0", 7 gets "1.0.0", 11 none.
  if (p.repo == "bench/mono" || index % 3 == 0)
    p.tags = {"v" + core, "v" + p.latest};
  else if (index % 3 == 1)
    p.tags = {core, p.latest};
  return p;
}

// A '/' in the ref becomes %2F so the ref stays one path segment: "a/b" gives
// ".../matching-refs/tags/a%2Fb".
std::string refs_target(const std::string& repo, const std::string& kind, const std::string& ref) {
  std::string escaped;
  for (char c : ref)
    escaped += c == '/' ? std::string("%2F") : std::string(1, c);
  return "/repos/" + repo + "/git/matching-refs/" + kind + "/" + escaped;
}

// The answer for a ref that exists: a one-element array with a fixed sha.
std::string ref_answer(const std::string& kind, const std::string& ref) {
  return R"([{"ref":"refs/)" + kind + "/" + ref + R"(","object":{"sha":"0000"}}])";
}

// Requests and bytes of one resolution done one request per candidate, tags then heads.
void letter_resolution(const Package& p, const std::string& version,
                       const std::map<std::string, std::string>& bodies, long& requests,
                       std::uintmax_t& bytes) {
  // Tags before heads, stopping at the first candidate the package tags; heads never exist here,
  // so an untagged package pays for every candidate of both kinds.
  for (const char* kind : {"tags", "heads"})
    for (const std::string& candidate : report::github_ref_candidates(version)) {
      ++requests;
      auto body = bodies.find(refs_target(p.repo, kind, candidate));
      // An unregistered target costs 2 bytes, the length of "[]".
      bytes += body == bodies.end() ? 2 : body->second.size();
      if (std::string(kind) == "tags" &&
          std::find(p.tags.begin(), p.tags.end(), candidate) != p.tags.end())
        return;
    }
}

} // namespace

int main(int argc, char** argv) {
  // Latency in milliseconds per answer, 20 when not given; a non-number gives 0.
  int latency = argc > 1 ? std::atoi(argv[1]) : 20;
  // Named by process id, so runs at the same time keep apart.
  fs::path dir =
      fs::temp_directory_path() / ("bramix-analysis-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fake::Server server;
  std::vector<Package> packages;
  std::vector<Dependency> deps;
  std::map<std::string, std::string> bodies; // small answers by target
  for (int i = 0; i < PACKAGES; ++i) {
    // mb = MIN_MB * (MAX_MB / MIN_MB)^(i / 49): i = 0 gives 1 MB, i = 24 about 4.3 MB, i = 49
    // gives 20 MB.
    double mb = MIN_MB * std::pow(MAX_MB / MIN_MB, i / double(PACKAGES - 1));
    fs::path file = dir / ("doc-" + std::to_string(i) + ".json");
    Package p = write_document(i, static_cast<std::uintmax_t>(mb * 1024 * 1024), file);
    server.add("/" + p.name, fake::Answer::from_file(200, file).delay(latency));
    // Registers every ref candidate of both versions under both kinds; only a tag the package has
    // answers with its ref, the rest answer "[]", and bodies keeps the same text for the byte
    // count.
    for (const std::string& version : {p.current, p.latest})
      for (const char* kind : {"tags", "heads"})
        for (const std::string& candidate : report::github_ref_candidates(version)) {
          std::string target = refs_target(p.repo, kind, candidate);
          bool exists = std::string(kind) == "tags" &&
                        std::find(p.tags.begin(), p.tags.end(), candidate) != p.tags.end();
          std::string body = exists ? ref_answer(kind, candidate) : "[]";
          bodies[target] = body;
          server.add(target, fake::Answer::json(body).delay(latency));
        }
    Dependency d = listed_dependency(p.name, p.current, DependencyKind::Normal);
    d.latest = p.latest;
    deps.push_back(std::move(d));
    packages.push_back(std::move(p));
  }
  ::setenv("no_proxy", "127.0.0.1", 1);
  ::unsetenv("GITHUB_TOKEN");
  ::setenv("BRAMIX_NPM_REGISTRY_URL", server.url().c_str(), 1);
  ::setenv("BRAMIX_GITHUB_API_URL", server.url().c_str(), 1);

  // Times only the analysis, not the writing of the documents.
  auto start = std::chrono::steady_clock::now();
  std::vector<report::DependencyReport> reports;
  async::run_main([&]() -> async::Task<int> {
    reports = co_await report::build_dependency_reports(deps, "npm");
    co_return 0;
  });
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::map<std::string, std::uintmax_t> doc_size;
  for (const Package& p : packages)
    doc_size["/" + p.name] = p.size;
  long requests = 0;
  std::uintmax_t bytes = 0;
  for (const auto& request : server.requests()) {
    ++requests;
    auto doc = doc_size.find(request.target);
    // A document target is charged its file size, any other target its registered body; an unknown
    // target gets an empty body through operator[] and costs 0.
    bytes += doc != doc_size.end() ? doc->second : bodies[request.target].size();
  }
  long letter_requests = 0;
  std::uintmax_t letter_bytes = 0;
  for (const Package& p : packages) {
    // Baseline: three full document fetches per dependency, plus both versions resolved one
    // candidate at a time.
    letter_requests += 3;
    letter_bytes += 3 * p.size;
    letter_resolution(p, p.current, bodies, letter_requests, letter_bytes);
    letter_resolution(p, p.latest, bodies, letter_requests, letter_bytes);
  }
  std::size_t with_diff = 0;
  for (const auto& r : reports)
    with_diff += !r.diff_links.empty() && r.diff_links.front().label == "SCM diff";
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "analysis of %d npm candidates, %d ms latency, %zu reports (%zu with a compare link)\n",
      PACKAGES, latency, reports.size(), with_diff);
  std::printf("  requests sent:  %6ld   (one per look-up: %ld)\n", requests, letter_requests);
  std::printf("  bytes fetched:  %6.1f MB (one per look-up: %.1f MB)\n", double(bytes) / 1e6,
              double(letter_bytes) / 1e6);
  std::printf("  wall time:      %6.2f s\n", seconds);
  std::printf("  peak memory:    %6.1f MB (this process, fake server included)\n",
              double(usage.ru_maxrss) / 1024.0);
  fs::remove_all(dir);
  // Exits 1 when the analysis returned fewer or more reports than dependencies.
  return reports.size() == deps.size() ? 0 : 1;
}
