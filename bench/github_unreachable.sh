#!/usr/bin/env bash
# Benchmark: what a GitHub that cannot be reached, or that refuses with its secondary limit, costs
# a `bramix report` of npm packages whose repositories are on GitHub. The packages come from the
# fake registry; GitHub is in turn a closed local port (refused), a fake server that accepts every
# request and never answers (stalled, with a short stall limit so the old behaviour ends in
# minutes rather than hours), and a fake server that answers every request with 429 and
# `retry-after: 1`. Prints the wall time, the GitHub requests sent (from bramix's request trace),
# the compare links written and the warnings of each.
#   bench/github_unreachable.sh [build-dir]   (BENCH_PACKAGES=30 BENCH_LIMITED_PACKAGES=12
#                                              BENCH_STALL_MS=500 BENCH_CASES="refused stalled 429")
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
packages=${BENCH_PACKAGES:-30}
limited_packages=${BENCH_LIMITED_PACKAGES:-12}
stall_ms=${BENCH_STALL_MS:-500}
cases=${BENCH_CASES:-refused stalled 429}

# A directory without build.ninja is taken as holding the two binaries (an older build, say).
[ ! -f "$build/build.ninja" ] || cmake --build "$build" --target bramix fake_server -j3 >/dev/null

tmp=$(mktemp -d)
pids=()
cleanup() {
  for fd in 3 4; do eval "exec $fd>&-" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# Generated data: package.json asking for ^1.0.0 of N packages, each at 2.0.0 on the registry
# with its repository on GitHub; and the script of a fake GitHub answering as the third argument
# says.
generate() { # dir, package count, GitHub answer (JSON)
  python3 - "$1" "$2" "$3" <<'EOF'
import json, os, sys
out, count, github = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3])
names = [f"bench-gh-{i:02d}" for i in range(1, count + 1)]
os.makedirs(f"{out}/project", exist_ok=True)
with open(f"{out}/project/package.json", "w") as f:
    json.dump({"dependencies": {n: "^1.0.0" for n in names}}, f)
routes = {f"/{n}": {"json": {"dist-tags": {"latest": "2.0.0"},
                             "repository": f"git+https://github.com/bench/{n}.git",
                             "versions": {"1.0.0": {}, "2.0.0": {}}}} for n in names}
with open(f"{out}/registry.json", "w") as f:
    json.dump({"routes": routes}, f)
with open(f"{out}/github.json", "w") as f:
    json.dump({"routes": {"/repos/*": github}}, f)
EOF
}

# Starts a fake server on a script, logging its requests; sets `address` to its URL. It serves
# until the control descriptor is closed.
start_server() { # script, log, control fd
  mkfifo "$tmp/control$3"
  "$build/fake_server" --script "$1" --log "$2" <"$tmp/control$3" >"$tmp/port$3" 2>/dev/null &
  pids+=($!)
  eval "exec $3>\"$tmp/control$3\""
  for _ in $(seq 100); do [ -s "$tmp/port$3" ] && break; sleep 0.05; done
  address="http://127.0.0.1:$(head -1 "$tmp/port$3")"
  rm -f "$tmp/control$3" "$tmp/port$3"
}

run_case() { # name, package count, GitHub answer (JSON or "closed")
  local name=$1 count=$2 answer=$3 data="$tmp/$1"
  mkdir -p "$data"
  local github_answer=$answer
  [ "$answer" != closed ] || github_answer='{}'
  generate "$data" "$count" "$github_answer"
  local registry github
  start_server "$data/registry.json" "$data/registry.log" 3
  registry=$address
  if [ "$answer" = closed ]; then
    github=http://127.0.0.1:9 # the discard port: closed on this machine
  else
    start_server "$data/github.json" "$data/github.log" 4
    github=$address
  fi
  mkdir -p "$tmp/home"
  (cd "$data/project" &&
    /usr/bin/time -f "%e" -o "$data/time" env -i "PATH=$PATH" "HOME=$tmp/home" NO_COLOR=1 \
      no_proxy=127.0.0.1 "BRAMIX_NPM_REGISTRY_URL=$registry" "BRAMIX_GITHUB_API_URL=$github" \
      "BRAMIX_HTTP_TRACE=$data/trace" \
      "BRAMIX_HTTP_STALL_TIMEOUT_MS=$stall_ms" BRAMIX_GIT_HOST_URL=http://127.0.0.1:9 \
      BRAMIX_CRATES_API_URL=http://127.0.0.1:9 BRAMIX_PYPI_URL=http://127.0.0.1:9 \
      BRAMIX_DOCKER_HUB_URL=http://127.0.0.1:9 "$build/bramix" report -F markdown \
      >"$data/out" 2>"$data/err") || { echo "$name: bramix failed:"; cat "$data/err"; exit 1; }
  grep -q "Generated report" "$data/out" || { echo "$name: no report"; cat "$data/out"; exit 1; }
  local links
  links=$(grep -c 'SCM diff' "$data/project/bramix-report.md" || true)
  printf '%-9s %8s %5s %16s %9s %7s\n' "$name" "$count" "$links" "$(grep -cE " add [0-9]+ $github/repos/" "$data/trace" || true)" \
    "$(grep -c warning "$data/err" || true)" "$(cat "$data/time")"
  sed 's/^/            /' "$data/err" | sort | uniq -c | sed 's/^ *\([0-9]*\) */            \1x /' |
    cut -c1-150
  for fd in 3 4; do eval "exec $fd>&-" 2>/dev/null || true; done
}

echo "GitHub out of reach: npm report, stall limit $stall_ms ms (the default is 30000)"
printf '%-9s %8s %5s %16s %9s %7s\n' case packages links github_requests warnings wall_s
for c in $cases; do
  case $c in
  refused) run_case refused "$packages" closed ;;
  stalled) run_case stalled "$packages" '{"stall": true}' ;;
  429) run_case 429 "$limited_packages" \
    '{"status": 429, "headers": {"retry-after": "1"}, "json": {"message": "secondary rate limit"}}' ;;
  *) echo "unknown case $c"; exit 2 ;;
  esac
done
