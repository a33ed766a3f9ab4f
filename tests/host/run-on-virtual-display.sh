#!/usr/bin/env bash
# Runs a command on a fresh virtual X display in a network namespace of its own, so that
# nothing it starts (the editor's update check among them) can reach the network. Where
# the kernel refuses the namespace the test is reported as skipped (exit 77), not run.
set -uo pipefail

if ! unshare --user --map-root-user --net true 2> /dev/null; then
    echo "skipped: no network namespace can be made here, and this test must not reach the network" >&2
    exit 77
fi

# In sanitizer runs, what Mesa's OpenGL driver and JUCE's context on it leave behind is
# named and set aside; everything else is reported as usual.
here="$(cd "$(dirname "$0")" && pwd)"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/leak-suppressions.txt"
if [ -n "${TSAN_OPTIONS:-}" ]; then
    export TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$here/thread-suppressions.txt"
    # llvmpipe compiles shaders with LLVM, whose locks and unwind tables ThreadSanitizer
    # misreads; softpipe draws the same without a compiler.
    export GALLIUM_DRIVER=softpipe
fi

# Large enough for the largest editor window; the server's own messages are kept.
serverLog="$(mktemp)"
trap 'rm -f "$serverLog"' EXIT

unshare --user --map-root-user --net \
    xvfb-run --auto-servernum --error-file "$serverLog" --server-args "-screen 0 2560x1600x24" "$@"
status=$?

if [ $status -ne 0 ]; then
    echo "exit status $status; the X server said:" >&2
    cat "$serverLog" >&2
fi
exit $status
