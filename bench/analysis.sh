#!/bin/sh
# Builds and runs the upgrade-analysis benchmark: 50 npm candidates, documents of 1 to 20 MB,
# served by the in-process fake services with 20 ms latency (BENCH_LATENCY_MS to change it).
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
[ -d "$build" ] || cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target analysis_bench -j3
exec "$build/bench/analysis_bench" "${BENCH_LATENCY_MS:-20}"
