// Times version matching per scheme: 100,000 (range, version) pairs each, once parsing both
// texts and matching (what one dependency check does) and once matching pre-parsed values.
#include "platform/versioning/cargo.hpp"
#include "platform/versioning/npm.hpp"
#include "platform/versioning/pep440.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace bramix::versioning;

// Pairs per scheme; totals are divided by this for the per-pair figures.
constexpr std::size_t PAIRS = 100000;

// A small deterministic generator, so every run times the same pairs.
struct Lcg {
  // Fixed seed, and make_pairs starts a fresh generator on each call, so each scheme's pairs are
  // the same on every run.
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  std::size_t next(std::size_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Takes the high bits of the state, whose period is longer than that of the low bits in a
    // power-of-two modulus generator.
    return static_cast<std::size_t>((state >> 33) % bound);
  }
};

// Major 0 to 3, minor 0 to 29, patch 0 to 299; with `pre`, about one in eight also gets "-beta.0"
// to "-beta.4", e.g. "2.17.143-beta.3".
std::string version_text(Lcg& rng, bool pre) {
  std::string v = std::to_string(rng.next(4)) + '.' + std::to_string(rng.next(30)) + '.' +
                  std::to_string(rng.next(300));
  if (pre && rng.next(8) == 0)
    v += "-beta." + std::to_string(rng.next(5));
  return v;
}

struct Pairs {
  std::vector<std::string> ranges;
  std::vector<std::string> versions;
};

// Each pair takes a range drawn from the pool and a new version; the npm and cargo pools both hold
// 12 ranges and use pre, so their pairs pick the same pool positions and the same version texts.
Pairs make_pairs(const std::vector<std::string>& range_pool, bool pre) {
  Lcg rng;
  Pairs p;
  p.ranges.reserve(PAIRS);
  p.versions.reserve(PAIRS);
  for (std::size_t i = 0; i < PAIRS; ++i) {
    p.ranges.push_back(range_pool[rng.next(range_pool.size())]);
    p.versions.push_back(version_text(rng, pre));
  }
  return p;
}

double elapsed_ns(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* scheme, double parse_and_match_ns, double match_ns, std::size_t hits) {
  std::printf("%-8s %zu pairs: parse+match %8.1f ns/pair, match only %7.1f ns/pair (%zu matched)\n",
              scheme, PAIRS, parse_and_match_ns / PAIRS, match_ns / PAIRS, hits);
}

// Times two passes over the same pairs: parsing and matching together, where an unparsed pair
// counts as a miss, then matching alone on values parsed outside the timer.
template <class ParseRange, class ParseVersion, class Match>
void run(const char* scheme, const Pairs& pairs, ParseRange parse_range, ParseVersion parse_version,
         Match match) {
  std::size_t hits = 0;
  auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < PAIRS; ++i) {
    auto r = parse_range(pairs.ranges[i]);
    auto v = parse_version(pairs.versions[i]);
    if (r && v && match(*r, *v))
      ++hits;
  }
  double full = elapsed_ns(start);

  using RangeT = std::decay_t<decltype(*parse_range(pairs.ranges[0]))>;
  using VersionT = std::decay_t<decltype(*parse_version(pairs.versions[0]))>;
  std::vector<RangeT> ranges;
  std::vector<VersionT> versions;
  ranges.reserve(PAIRS);
  versions.reserve(PAIRS);
  for (std::size_t i = 0; i < PAIRS; ++i) {
    auto r = parse_range(pairs.ranges[i]);
    auto v = parse_version(pairs.versions[i]);
    // Any pair that fails to parse ends the run for this scheme with no report, since the second
    // pass needs every pair.
    if (!r || !v) {
      std::fprintf(stderr, "%s: pair %zu does not parse: %s / %s\n", scheme, i,
                   pairs.ranges[i].c_str(), pairs.versions[i].c_str());
      return;
    }
    ranges.push_back(std::move(*r));
    versions.push_back(std::move(*v));
  }
  std::size_t hits2 = 0;
  start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < PAIRS; ++i)
    if (match(ranges[i], versions[i]))
      ++hits2;
  double only = elapsed_ns(start);
  // Equal counts show that both passes matched the same pairs; a difference is printed and the
  // report still follows.
  if (hits2 != hits)
    std::fprintf(stderr, "%s: match counts differ (%zu vs %zu)\n", scheme, hits, hits2);
  report(scheme, full, only, hits);
}

} // namespace

int main() {
  const std::vector<std::string> npm_ranges = {"^1.2.0",
                                               "~1.2.0",
                                               "*",
                                               ">=1.0.0 <2.0.0",
                                               "1.x",
                                               "1.2.3 - 2.3.4",
                                               "^0.2.3",
                                               ">=1.2.7 <1.3.0 || ^2.0.0",
                                               "~0.0.5",
                                               "2",
                                               "^3.1.0-beta.1",
                                               "<=2.5 || >3.0.0"};
  // npm::satisfies takes the version first, so the lambda puts run's (range, version) order into
  // it.
  run("npm", make_pairs(npm_ranges, true), npm::parse_range, npm::parse_version,
      [](const npm::Range& r, const semver::Version& v) { return npm::satisfies(v, r); });

  const std::vector<std::string> cargo_ranges = {
      "1.0", "1",   "^1.0.100", "~1.0.100", "=1.0.100",          ">= 1.2, < 1.5",
      "0.2", "1.*", "^0.0.3",   "*",        ">=2.1.0-alpha, <3", "~2.5"};
  run("cargo", make_pairs(cargo_ranges, true), cargo::parse_req, cargo::parse_version,
      [](const cargo::VersionReq& r, const semver::Version& v) { return cargo::matches(r, v); });

  const std::vector<std::string> pep_ranges = {
      ">=2.0,<3", "~=1.4.2", "==1.*",       ">=1.0",           "!=1.5.0,>=1.2", "<3.1",
      ">1.7",     "==2.3.4", "~=2.2.post3", "==1.1.*,!=1.1.3", ">=0.9, <2.0.0", "===1.2.3"};
  // Plain three-number versions for PEP 440: pre is false, so no "-beta.N" suffix is drawn.
  run("pep440", make_pairs(pep_ranges, false), pep440::parse_specifiers, pep440::parse_version,
      [](const pep440::SpecifierSet& s, const pep440::Version& v) {
        return pep440::contains(s, v);
      });
  return 0;
}
