#!/usr/bin/env bash
# Compares what two builds of bramix print and write on the benchmarks' data: `check`, `list` and
# `update --all` on the npm benchmark's project (against the fake registry, no latency) and
# `list` on the walk benchmark's tree. Standard output, standard error, the exit status and the
# manifest after `update --all` must be byte for byte the same; `check` and `update` print their
# rows in the order the look-ups complete, which differs from run to run, so their lines are
# compared sorted.
#   BRAMIX_BASELINE=path/to/old/bramix bench/compare_outputs.sh [build-dir]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
if [ -z "${BRAMIX_BASELINE:-}" ]; then
  echo "output comparison skipped: set BRAMIX_BASELINE to the bramix binary to compare with"
  exit 0
fi
base=$(realpath "$BRAMIX_BASELINE")
build=$(cd "${1:-$root/build}" && pwd)

cmake --build "$build" --target bramix fake_server -j3 >/dev/null

data="$build/bench/compare-data"
stamp="$(sha256sum "$here/gen_npm_registry.py" | cut -c1-16)"
if [ "$(cat "$data/stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$data"
  mkdir -p "$data/project"
  python3 "$here/gen_npm_registry.py" --out "$data" --latency-ms 0 >/dev/null
  mv "$data/package.json" "$data/project/package.json"
  echo "$stamp" >"$data/stamp"
fi
tree="$build/bench/walk-tree"
tree_stamp="$(sha256sum "$here/gen_tree.py" | cut -c1-16)"
if [ "$(cat "$tree.stamp" 2>/dev/null)" != "$tree_stamp" ]; then
  rm -rf "$tree"
  python3 "$here/gen_tree.py" --out "$tree" >/dev/null
  echo "$tree_stamp" >"$tree.stamp"
fi

source "$here/fake_registry.sh"
start_fake_registry "$build" "$data/script.json"
clean_env=(env -i "PATH=$PATH" "HOME=$tmp/home" "NO_COLOR=1" "no_proxy=127.0.0.1"
  "NO_PROXY=127.0.0.1" "BRAMIX_NPM_REGISTRY_URL=$url")

run() { # label, directory to copy, binary, args...
  local label=$1 src=$2 bin=$3
  shift 3
  local dir="$tmp/$label/work"
  mkdir -p "$tmp/$label"
  cp -r "$src" "$dir"
  local status=0
  (cd "$dir" && "${clean_env[@]}" "$bin" "$@" >"$tmp/$label/stdout" 2>"$tmp/$label/stderr") || status=$?
  echo "$status" >"$tmp/$label/status"
  if [ "$1" != list ]; then
    LC_ALL=C sort "$tmp/$label/stdout" >"$tmp/$label/stdout.sorted"
    mv "$tmp/$label/stdout.sorted" "$tmp/$label/stdout"
  fi
  if [ -f "$dir/package.json" ]; then cp "$dir/package.json" "$tmp/$label/package.json"; fi
  rm -rf "$dir"
}

failed=0
compare() { # name, directory, args...
  local name=$1 src=$2
  shift 2
  run "$name-base" "$src" "$base" "$@"
  run "$name-new" "$src" "$build/bramix" "$@"
  if diff -r "$tmp/$name-base" "$tmp/$name-new" >"$tmp/$name.diff"; then
    echo "same:      $name ($*)"
  else
    echo "DIFFERENT: $name ($*)"
    head -20 "$tmp/$name.diff"
    failed=1
  fi
}

compare npm-check "$data/project" check
compare npm-list "$data/project" list
compare npm-update "$data/project" update --all
compare tree-list "$tree" list
exit $failed
