#!/usr/bin/env bash
# Builds the Release benchmarks and runs them; extra arguments go to Google Benchmark
# (for example --benchmark_filter=ResonanceSuppressor).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1

buildDir=build/bench
cmake -S . -B "$buildDir" -DCMAKE_BUILD_TYPE=Release -DNORTAVEL_BUILD_TESTS=OFF -DNORTAVEL_BUILD_BENCHMARKS=ON \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache > /dev/null
cmake --build "$buildDir" --target NortavelRuvoBenchmarks --parallel "${NORTAVEL_JOBS:-$(nproc)}"
"$buildDir/bench/NortavelRuvoBenchmarks" "$@"
