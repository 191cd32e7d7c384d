#!/usr/bin/env bash
# Benchmark: `bramix check` on a package.json whose dependencies are all local `file:` specs, so
# every look-up ends without a request. Prints, per size, the exit status, wall time, CPU time and
# peak memory. Such look-ups once nested one call deeper each and overflowed the stack.
#   bench/large_manifest.sh [build-dir]      (BENCH_SIZES="60000 100000")
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
sizes=${BENCH_SIZES:-60000 100000}

# A directory without a CMake cache holds a saved binary, to compare builds.
[ ! -f "$build/CMakeCache.txt" ] || cmake --build "$build" --target bramix -j3 >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home"
# Every service on a closed local port: nothing leaves the machine, and nothing should be asked.
clean_env=(env -i "PATH=$PATH" "HOME=$tmp/home" "NO_COLOR=1" "no_proxy=127.0.0.1"
  "BRAMIX_NPM_REGISTRY_URL=http://127.0.0.1:9" "BRAMIX_GITHUB_API_URL=http://127.0.0.1:9"
  "BRAMIX_GIT_HOST_URL=http://127.0.0.1:9" "BRAMIX_CRATES_API_URL=http://127.0.0.1:9"
  "BRAMIX_PYPI_URL=http://127.0.0.1:9" "BRAMIX_DOCKER_HUB_URL=http://127.0.0.1:9")

status=0
for size in $sizes; do
  project="$tmp/project-$size"
  mkdir -p "$project"
  python3 - "$size" >"$project/package.json" <<'EOF'
import json, sys
n = int(sys.argv[1])
deps = {f"local-{i:06d}": f"file:./packages/local-{i:06d}" for i in range(n)}
json.dump({"name": "large-manifest", "version": "1.0.0", "dependencies": deps}, sys.stdout, indent=2)
EOF
  code=0
  (cd "$project" && /usr/bin/time -f "%e %U %S %M" -o "$tmp/time" "${clean_env[@]}" \
    "$build/bramix" check >"$tmp/out" 2>"$tmp/err") || code=$?
  read -r wall user sys rss < <(tail -1 "$tmp/time")
  if [ "$code" -eq 0 ]; then
    verdict=ok
  elif [ "$code" -gt 128 ]; then
    verdict="killed by signal $((code - 128))"
    status=1
  else
    verdict="exit $code: $(tail -1 "$tmp/err")"
    status=1
  fi
  printf '%7d file: entries  peak %5d MB  wall %6.2f s  cpu %6.2f s  %s\n' "$size" \
    $((rss / 1024)) "$wall" "$(echo "$user + $sys" | bc)" "$verdict"
  rm -rf "$project"
done
exit $status
