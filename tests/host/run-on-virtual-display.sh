#!/usr/bin/env bash
# Runs a command on a fresh virtual X display in a network namespace of its own, so that
# nothing it starts (the editor's update check among them) can reach the network. Where
# the kernel refuses the namespace the test is reported as skipped (exit 77), not run.
set -euo pipefail

if ! unshare --user --map-root-user --net true 2> /dev/null; then
    echo "skipped: no network namespace can be made here, and this test must not reach the network" >&2
    exit 77
fi

exec unshare --user --map-root-user --net \
    xvfb-run --auto-servernum --server-args "-screen 0 1920x1200x24" "$@"
