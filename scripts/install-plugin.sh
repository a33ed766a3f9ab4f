#!/usr/bin/env bash
# Builds the Release plug-in and installs NortavelRuvo.vst3 into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1

buildDir=build/release
cmake -S . -B "$buildDir" -DCMAKE_BUILD_TYPE=Release -DNORTAVEL_BUILD_TESTS=OFF \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache > /dev/null
cmake --build "$buildDir" --target NortavelRuvo_VST3 --parallel "${NORTAVEL_JOBS:-$(nproc)}"

bundle="$buildDir/NortavelRuvo_artefacts/Release/VST3/NortavelRuvo.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/NortavelRuvo.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/NortavelRuvo.vst3"
