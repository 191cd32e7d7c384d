#!/usr/bin/env bash
# Benchmark: `bramix list` against `git ls-files -co --exclude-standard` on the same generated
# tree of about 10,000 directories (a git repository with ignored build directories): both walk
# the whole tree and honour the same ignore files. Prints wall time, CPU time and peak memory of
# each, run in turn, and the ratios of the medians.
#   bench/walk.sh [build-dir]      (BENCH_RUNS=5)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${BENCH_RUNS:-5}

cmake --build "$build" --target bramix -j3 >/dev/null

data="$build/bench/walk-tree"
stamp="$(sha256sum "$here/gen_tree.py" | cut -c1-16)"
if [ "$(cat "$data.stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$data"
  python3 "$here/gen_tree.py" --out "$data"
  echo "$stamp" >"$data.stamp"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home"
# A clean environment for both: no user configuration, no global excludes, no colours.
clean_env=(env -i "PATH=$PATH" "HOME=$tmp/home" "NO_COLOR=1")

measure() { # name, command...
  local name=$1
  shift
  (cd "$data" && /usr/bin/time -f "%e %U %S %M" -o "$tmp/$name.time" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err") ||
    { echo "$name failed:"; cat "$tmp/$name.err"; exit 1; }
  read -r wall user sys rss <"$tmp/$name.time"
  echo "$wall $(echo "$user + $sys" | bc) $((rss / 1024))"
}

# Warm the page cache and the git index for both.
(cd "$data" && "${clean_env[@]}" "$build/bramix" list >/dev/null && git ls-files -co --exclude-standard >/dev/null)

echo "walk benchmark: $(find "$data" -type d -not -path '*/.git*' | wc -l) directories," \
  "$(find "$data" -type f -not -path '*/.git/*' | wc -l) files, $runs runs each"
printf '%-4s %-36s %8s %8s %9s\n' run tool wall_s cpu_s peak_MB
declare -a b_wall b_cpu b_mem g_wall g_cpu g_mem
for r in $(seq "$runs"); do
  read -r w c m < <(measure bramix "${clean_env[@]}" "$build/bramix" list)
  printf '%-4s %-36s %8s %8s %9s\n' "$r" "bramix list" "$w" "$c" "$m"
  b_wall+=("$w"); b_cpu+=("$c"); b_mem+=("$m")
  read -r w c m < <(measure git "${clean_env[@]}" git ls-files -co --exclude-standard)
  printf '%-4s %-36s %8s %8s %9s\n' "$r" "git ls-files -co --exclude-standard" "$w" "$c" "$m"
  g_wall+=("$w"); g_cpu+=("$c"); g_mem+=("$m")
done

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
bw=$(median "${b_wall[@]}"); bc_=$(median "${b_cpu[@]}"); bm=$(median "${b_mem[@]}")
gw=$(median "${g_wall[@]}"); gc=$(median "${g_cpu[@]}"); gm=$(median "${g_mem[@]}")
echo
printf '%-41s %8s %8s %9s\n' "median" wall_s cpu_s peak_MB
printf '%-41s %8s %8s %9s\n' "bramix list" "$bw" "$bc_" "$bm"
printf '%-41s %8s %8s %9s\n' "git ls-files -co --exclude-standard" "$gw" "$gc" "$gm"
ratio() { if [ "$(echo "$2 > 0" | bc)" = 1 ]; then printf '%.2fx' "$(echo "$1 / $2" | bc -l)"; else echo "n/a"; fi; }
printf '%-41s %8s %8s\n' "bramix / git" "$(ratio "$bw" "$gw")" "$(ratio "$bc_" "$gc")"
