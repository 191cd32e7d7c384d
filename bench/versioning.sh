#!/bin/sh
# Builds and runs the version-matching benchmark (100,000 pairs per scheme).
set -e
cd "$(dirname "$0")/.."
[ -d build ] || cmake -S . -B build -G Ninja
cmake --build build --target versioning_bench -j3
exec build/bench/versioning_bench
