#!/usr/bin/env bash
# Builds and runs every test: the unit tests and the VST3 host test, then the same
# tests under AddressSanitizer with UndefinedBehaviorSanitizer and the threaded
# tests under ThreadSanitizer. NORTAVEL_SANITIZERS=0 skips the sanitizer builds
# for a quick local loop; CI always runs them. In between, the Windows build is
# cross-compiled and its host test runs under Wine (NORTAVEL_WINDOWS=0 skips it).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1

jobs="${NORTAVEL_JOBS:-$(nproc)}"

build_and_test () {
    local buildDir="$1"; shift
    local ctestArgs=("$@")
    cmake --build "$buildDir" --parallel "$jobs"
    ctest --test-dir "$buildDir" --output-on-failure --parallel "$jobs" "${ctestArgs[@]}"
}

configure () {
    local buildDir="$1"; shift
    cmake -S . -B "$buildDir" -DCMAKE_BUILD_TYPE=Debug -DNORTAVEL_WARNINGS_AS_ERRORS=ON \
          -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@" > /dev/null
}

configure build/tests
build_and_test build/tests

if [ "${NORTAVEL_WINDOWS:-1}" != "0" ]; then
    # The host test above saved its render of the fixed input; the Windows build must match it.
    scripts/build-windows.sh --expect-render build/tests/tests/host/fixed-input-render.f32
fi

if [ "${NORTAVEL_SANITIZERS:-1}" != "0" ]; then
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    configure build/asan -DNORTAVEL_SANITIZER=address
    build_and_test build/asan

    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
    configure build/tsan -DNORTAVEL_SANITIZER=thread
    # The suites whose code runs threads of its own (ctest -L takes a regular expression).
    build_and_test build/tsan -L "^(processor|dsp|widgets|update|host)$" --no-tests=error
fi
