#!/usr/bin/env bash
# Measures what the editor costs a host from outside: the Release plug-in in a DAW-like
# host on a virtual display, a song playing through it at Mix 100, the process's CPU time
# as a share of one core with the editor never opened, open, hidden by the host and shown
# again; once on the display's own OpenGL driver and once with a blocked driver forced.
#   scripts/measure-editor-cost.sh [seconds per situation] [width height]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh mesa-utils
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1

buildDir=build/bench
cmake -S . -B "$buildDir" -DCMAKE_BUILD_TYPE=Release -DNORTAVEL_BUILD_TESTS=OFF -DNORTAVEL_BUILD_BENCHMARKS=ON \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache > /dev/null
cmake --build "$buildDir" --target NortavelRuvoEditorCost --parallel "${NORTAVEL_JOBS:-$(nproc)}"

host="$buildDir/bench/host/NortavelRuvoEditorCost_artefacts/Release/NortavelRuvoEditorCost"
bundle="$buildDir/NortavelRuvo_artefacts/Release/VST3/NortavelRuvo.vst3"

# The editor's settings file goes to a scratch home, and its update check reaches nothing.
scratchHome="$(mktemp -d)"
trap 'rm -rf "$scratchHome"' EXIT

measure () {
    HOME="$scratchHome" unshare --user --map-root-user --net \
        xvfb-run --auto-servernum --server-args "-screen 0 2560x1600x24" "$host" "$bundle" "$@"
}

echo "== the display's own OpenGL driver: $(xvfb-run --auto-servernum glxinfo -B 2> /dev/null | awk -F': ' '/OpenGL renderer/ { print $2 }')"
measure "$@"
echo "== a blocked driver forced (the window's own renderer)"
force_gl_vendor="Oracle Corporation" measure "$@"
