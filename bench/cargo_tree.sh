#!/usr/bin/env bash
# Benchmark: time, peak memory and report sizes of `bramix report` when the Cargo tree scan finds
# every crate of the tree archived: a chain of 5,000 crates (paths up to 5,001 packages long) and
# a star of 20,000 (20,000 findings), each in one archived repository. A fake `cargo` on the
# search path prints the generated `cargo metadata` document (gen_cargo_tree.py); the fake server
# plays GitHub and the crate registry. Targets: each run within seconds, under 300 MB, every
# report file under 50 MB.
# Exits 1 past a target only with BENCH_STRICT=1, so `make bench` runs on past it.
#   bench/cargo_tree.sh [build-dir]      (BENCH_CHAIN=5000 BENCH_STAR=20000 BENCH_CASES="chain star"
#                                         BENCH_FORMATS=text,markdown,html,pdf)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
formats=${BENCH_FORMATS:-text,markdown,html,pdf}
max_rss_kb=$((300 * 1024))
max_file=$((50 * 1024 * 1024))

# A directory that only holds the two programs (an earlier build kept aside) is measured as it is.
[ ! -f "$build/CMakeCache.txt" ] || cmake --build "$build" --target bramix fake_server -j3 >/dev/null

status=0
run_case() { # shape, crates
  local shape=$1 crates=$2
  local data="$build/bench/cargo-tree-$shape-$crates"
  local stamp
  stamp="$(sha256sum "$here/gen_cargo_tree.py" | cut -c1-16)-$crates"
  if [ "$(cat "$data/stamp" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$data"
    python3 "$here/gen_cargo_tree.py" --out "$data" --shape "$shape" --crates "$crates"
    echo "$stamp" >"$data/stamp"
  fi

  source "$here/fake_registry.sh"
  start_fake_registry "$build" "$data/script.json"
  # Every other service on a closed local port: nothing leaves the machine.
  local clean_env=(env -i "PATH=$data/bin:$PATH" "HOME=$tmp/home" "NO_COLOR=1"
    "no_proxy=127.0.0.1" "BRAMIX_GITHUB_API_URL=$url" "BRAMIX_CRATES_API_URL=$url"
    "BRAMIX_NPM_REGISTRY_URL=http://127.0.0.1:9" "BRAMIX_GIT_HOST_URL=http://127.0.0.1:9"
    "BRAMIX_PYPI_URL=http://127.0.0.1:9" "BRAMIX_DOCKER_HUB_URL=http://127.0.0.1:9")
  (cd "$data/project" &&
    /usr/bin/time -f "%e %U %S %M" -o "$tmp/time" "${clean_env[@]}" "$build/bramix" report \
      -F "$formats" -O "$tmp/report" >"$tmp/out" 2>"$tmp/err") ||
    { echo "$shape: bramix failed:"; cat "$tmp/err"; exit 1; }
  grep -q "Generated report" "$tmp/out" || { echo "$shape: no report:"; cat "$tmp/out" "$tmp/err"; exit 1; }
  grep -q "Archived crate detected" "$tmp"/report.* ||
    { echo "$shape: no finding in the report"; exit 1; }
  local wall user sys rss
  read -r wall user sys rss <"$tmp/time"
  local verdict=ok sizes="" file size
  [ "$rss" -lt "$max_rss_kb" ] || { verdict="OVER 300 MB"; status=1; }
  for file in "$tmp"/report.*; do
    size=$(stat -c %s "$file")
    sizes+=" ${file##*.} $((size / 1024)) KB"
    [ "$size" -lt "$max_file" ] || { verdict="REPORT OVER 50 MB"; status=1; }
  done
  printf '%-5s %6d crates  metadata %5d KB  peak %5d MB  wall %7.2f s  cpu %7.2f s  %s\n' \
    "$shape" "$crates" $(($(stat -c %s "$data/metadata.json") / 1024)) $((rss / 1024)) "$wall" \
    "$(echo "$user + $sys" | bc)" "$verdict"
  echo "      reports:$sizes"
  stop_fake_registry
  trap - EXIT
}

for shape in ${BENCH_CASES:-chain star}; do
  [ "$shape" = chain ] && run_case chain "${BENCH_CHAIN:-5000}" || run_case star "${BENCH_STAR:-20000}"
done
[ "${BENCH_STRICT:-0}" = 1 ] || status=0
exit $status
