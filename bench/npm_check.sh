#!/usr/bin/env bash
# Benchmark: `bramix check` against npm-check-updates on the same 200-package manifest, served by
# the fake registry with a fixed latency per request and the same number of requests in flight.
# Prints wall time, CPU time (user + system) and peak memory of each, and the ratios of their
# medians; the runs of the two tools take turns. Without BENCH_LATENCY_MS it runs at 0 ms and at
# 50 ms, one after the other.
#   bench/npm_check.sh [build-dir]      (BENCH_RUNS=5 BENCH_LATENCY_MS=0|50 BENCH_CONCURRENCY=16)
set -euo pipefail

if [ -z "${BENCH_LATENCY_MS:-}" ]; then
  for latency in 0 50; do
    BENCH_LATENCY_MS=$latency "$0" "$@"
    [ "$latency" = 50 ] || echo
  done
  exit 0
fi

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${BENCH_RUNS:-5}
latency=$BENCH_LATENCY_MS
concurrency=${BENCH_CONCURRENCY:-16}

cmake --build "$build" --target bramix fake_server -j3 >/dev/null

# The peer, from the npm registry, into bench/node_modules (pinned in bench/package.json).
ncu="$here/node_modules/.bin/ncu"
if [ ! -x "$ncu" ]; then
  echo "installing npm-check-updates into bench/ ..."
  npm install --prefix "$here" --no-audit --no-fund --loglevel=error >/dev/null
fi
ncu_version=$("$ncu" --version)

# Generated data, made again only when the generator or the latency changes.
data="$build/bench/npm-data-$latency"
stamp="$(sha256sum "$here/gen_npm_registry.py" | cut -c1-16)-$latency"
if [ "$(cat "$data/stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$data"
  mkdir -p "$data/project"
  python3 "$here/gen_npm_registry.py" --out "$data" --latency-ms "$latency"
  mv "$data/package.json" "$data/project/package.json"
  echo "$stamp" >"$data/stamp"
fi
cat "$data"/registry/*.json >/dev/null # both tools read the documents from the page cache

source "$here/fake_registry.sh"
start_fake_registry "$build" "$data/script.json"

# A clean environment for both: no proxies, no user configuration, no colours.
clean_env=(env -i "PATH=$PATH" "HOME=$tmp/home" "NO_COLOR=1" "no_proxy=127.0.0.1" "NO_PROXY=127.0.0.1")

measure() { # name, output file, command...
  local name=$1 out=$2
  shift 2
  (cd "$data/project" && /usr/bin/time -f "%e %U %S %M" -o "$tmp/$name.time" "$@" >"$out" 2>"$tmp/$name.err") ||
    { echo "$name failed:"; cat "$tmp/$name.err"; exit 1; }
  read -r wall user sys rss <"$tmp/$name.time"
  echo "$wall $(echo "$user + $sys" | bc) $((rss / 1024))"
}

# One untimed run, so the fake registry holds every document in memory before the timed runs.
(cd "$data/project" && "${clean_env[@]}" "BRAMIX_NPM_REGISTRY_URL=$url" "$build/bramix" check >/dev/null 2>&1) || true

echo "npm check benchmark: 200 packages, $(du -sm "$data/registry" | cut -f1) MB of abbreviated documents," \
  "$latency ms per request, $concurrency in flight, $runs runs each"
printf '%-4s %-26s %8s %8s %9s %9s\n' run tool wall_s cpu_s peak_MB upgrades
declare -a b_wall b_cpu b_mem n_wall n_cpu n_mem
for r in $(seq "$runs"); do
  read -r w c m < <(measure bramix "$tmp/bramix.out" "${clean_env[@]}" "BRAMIX_NPM_REGISTRY_URL=$url" \
    "BRAMIX_NPM_CONCURRENCY=$concurrency" "$build/bramix" check)
  ups=$(grep -oE '[0-9]+ updates available' "$tmp/bramix.out" | cut -d' ' -f1 || echo 0)
  printf '%-4s %-26s %8s %8s %9s %9s\n' "$r" "bramix check" "$w" "$c" "$m" "$ups"
  b_wall+=("$w"); b_cpu+=("$c"); b_mem+=("$m")

  # A fresh npm cache each run: bramix keeps none either.
  read -r w c m < <(measure ncu "$tmp/ncu.out" "${clean_env[@]}" "npm_config_cache=$tmp/npm-cache-$r" \
    node "$ncu" --packageFile "$data/project/package.json" --registry "$url" \
    --concurrency "$concurrency")
  ups=$(grep -c '→' "$tmp/ncu.out" || true)
  printf '%-4s %-26s %8s %8s %9s %9s\n' "$r" "npm-check-updates $ncu_version" "$w" "$c" "$m" "$ups"
  n_wall+=("$w"); n_cpu+=("$c"); n_mem+=("$m")
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
bw=$(median "${b_wall[@]}"); bc_=$(median "${b_cpu[@]}"); bm=$(median "${b_mem[@]}")
nw=$(median "${n_wall[@]}"); nc=$(median "${n_cpu[@]}"); nm=$(median "${n_mem[@]}")
echo
printf '%-31s %8s %8s %9s\n' "median" wall_s cpu_s peak_MB
printf '%-31s %8s %8s %9s\n' "bramix check" "$bw" "$bc_" "$bm"
printf '%-31s %8s %8s %9s\n' "npm-check-updates $ncu_version" "$nw" "$nc" "$nm"
printf '%-31s %7.2fx %7.2fx %8.2fx\n' "npm-check-updates / bramix" \
  "$(echo "$nw / $bw" | bc -l)" "$(echo "$nc / $bc_" | bc -l)" "$(echo "$nm / $bm" | bc -l)"
echo "(upgrades: bramix counts entries whose range does not admit the latest version;"
echo " npm-check-updates also counts ranges it would raise within their major version)"
