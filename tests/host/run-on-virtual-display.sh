#!/usr/bin/env bash
# Runs a command on a fresh virtual X display, in a network namespace of its own when
# the kernel allows one, so nothing it starts can reach the network.
set -euo pipefail

isolate=()
if unshare --user --map-root-user --net true 2> /dev/null; then
    isolate=(unshare --user --map-root-user --net)
fi

exec "${isolate[@]}" xvfb-run --auto-servernum --server-args "-screen 0 1920x1200x24" "$@"
