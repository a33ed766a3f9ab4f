#!/usr/bin/env bash
# Builds and runs every test: unit tests and the VST3 host test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1

jobs="${NORTAVEL_JOBS:-$(nproc)}"
buildDir=build/tests
cmake -S . -B "$buildDir" -DCMAKE_BUILD_TYPE=Debug -DNORTAVEL_WARNINGS_AS_ERRORS=ON \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache > /dev/null
cmake --build "$buildDir" --parallel "$jobs"
ctest --test-dir "$buildDir" --output-on-failure --parallel "$jobs"
