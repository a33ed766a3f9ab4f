#!/usr/bin/env bash
# Cross-builds the Windows x64 VST3 (Release) with Debian's MinGW-w64 into
# build/windows/NortavelRuvo.vst3, checks that its DLL imports only system DLLs and
# runs the VST3 host test, cross-built as well, on it under Wine, the editor's scenarios
# on a virtual display.
#   --expect-render <file>  also compare the fixed input's output with this render
#                           of the Linux build (the test command passes it).
set -euo pipefail
cd "$(dirname "$0")/.."

expectRender=""
while (($#)); do
    case "$1" in
        --expect-render) expectRender="$(realpath "$2")"; shift 2 ;;
        *) echo "usage: $0 [--expect-render <file>]" >&2; exit 2 ;;
    esac
done
if [ -n "$expectRender" ] && [ ! -f "$expectRender" ]; then
    echo "No reference render at $expectRender" >&2
    exit 1
fi

scripts/install-dependencies.sh g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev xz-utils
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1

jobs="${NORTAVEL_JOBS:-$(nproc)}"
windowsDir="$PWD/build/windows"
libsDir="$windowsDir/libs"
libsPrefix="$libsDir/prefix"
cmakeDir="$windowsDir/cmake"
bundle="$windowsDir/NortavelRuvo.vst3"
toolchain="$PWD/cmake/MinGW-w64-x86_64.cmake"
mkdir -p "$windowsDir"

# ---------------------------------------------------------------------------------
# libpng and libjpeg-turbo from Debian's source packages, as static MinGW libraries.
# A private apt configuration holds the deb-src entries, so the machine's own
# sources stay as they are.

aptDir="$libsDir/apt"
aptOptions=(-o "Dir::Etc::SourceList=$aptDir/sources.list" -o "Dir::Etc::SourceParts=$aptDir/sources.list.d"
            -o "Dir::State::Lists=$aptDir/lists" -o "Dir::Cache=$aptDir/cache" -o "APT::Sandbox::User=root")

# The deb entries of the archives that serve libpng-dev and libjpeg-dev, as deb-src,
# with their options (signed-by) kept.
write_source_entries () {
    local archives
    archives="$(apt-cache policy libpng-dev libjpeg-dev | awk '$1 ~ /^[0-9]+$/ && $2 ~ /:\/\// { sub (/\/$/, "", $2); print $2 }' | sort -u)"
    rm -rf "$aptDir"
    mkdir -p "$aptDir/sources.list.d" "$aptDir/lists/partial" "$aptDir/cache/archives/partial"

    local oneLineFiles=() deb822Files=() file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        if [ -f "$file" ]; then oneLineFiles+=("$file"); fi
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        if [ -f "$file" ]; then deb822Files+=("$file"); fi
    done

    awk -v archives="$archives" '
        BEGIN { n = split (archives, list, "\n"); for (i = 1; i <= n; ++i) wanted[list[i]] = 1 }
        $1 == "deb" {
            rest = $0
            sub (/^deb[ \t]+/, "", rest)
            sub (/^\[[^]]*\][ \t]*/, "", rest)
            split (rest, words, /[ \t]+/)
            uri = words[1]
            sub (/\/$/, "", uri)
            if (uri in wanted) { line = $0; sub (/^deb/, "deb-src", line); print line }
        }' /dev/null "${oneLineFiles[@]}" > "$aptDir/sources.list"

    awk -v archives="$archives" '
        BEGIN { RS = ""; ORS = "\n\n"; n = split (archives, list, "\n"); for (i = 1; i <= n; ++i) wanted[list[i]] = 1 }
        $0 ~ /(^|\n)Types:[^\n]*[ \t]deb([ \t]|\n|$)/ {
            served = 0
            if (match ($0, /(^|\n)URIs:[^\n]*/))
            {
                m = split (substr ($0, RSTART, RLENGTH), words, /[ \t\n]+/)
                for (i = 1; i <= m; ++i) { sub (/\/$/, "", words[i]); if (words[i] in wanted) served = 1 }
            }
            if (! served) next
            sub (/(^|\n)Types:[^\n]*/, "\nTypes: deb-src")
            sub (/^\n/, "")
            print
        }' /dev/null "${deb822Files[@]}" > "$aptDir/sources.list.d/deb-src.sources"
}

# Unpacks the newest version of a source package that the archive still serves.
fetch_source () {
    local package="$1" sourceDir="$2" version
    for version in $(apt-cache "${aptOptions[@]}" showsrc "$package" | awk '/^Version:/ { print $2 }' | sort -rV); do
        if (cd "$sourceDir" && apt-get "${aptOptions[@]}" source -qq "$package=$version" > "apt-source-$package.log" 2>&1); then
            return 0
        fi
    done
    echo "Could not fetch the source of $package; see $sourceDir/apt-source-$package.log" >&2
    return 1
}

build_static_library () {
    local name="$1" sourceDir="$2"
    shift 2
    local buildDir="$libsDir/build/$name"
    echo "Building the static MinGW $name"
    cmake -S "$sourceDir" -B "$buildDir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DNORTAVEL_WINDOWS_LIBS_DIR="$libsPrefix" \
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$libsPrefix" "$@" > "$libsDir/$name.log"
    cmake --build "$buildDir" --parallel "$jobs" >> "$libsDir/$name.log"
    cmake --install "$buildDir" >> "$libsDir/$name.log"
}

build_image_libraries () {
    rm -rf "$libsDir"
    mkdir -p "$libsDir/src"
    write_source_entries
    apt-get "${aptOptions[@]}" update -qq
    fetch_source libpng1.6 "$libsDir/src"
    fetch_source libjpeg-turbo "$libsDir/src"

    local pngSource jpegSource
    pngSource="$(find "$libsDir/src" -mindepth 1 -maxdepth 1 -type d -name 'libpng1.6-*')"
    jpegSource="$(find "$libsDir/src" -mindepth 1 -maxdepth 1 -type d -name 'libjpeg-turbo-*')"

    build_static_library libpng "$pngSource" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
                                             -DZLIB_USE_STATIC_LIBS=ON
    # JUCE only decodes images with it: no SIMD, so no nasm.
    build_static_library libjpeg-turbo "$jpegSource" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
                                                     -DWITH_SIMD=OFF

    # JUCE defines JPEG_INTERNALS, which includes jpegint.h.
    cp "$jpegSource/jpegint.h" "$libsPrefix/include/"
    # JUCE declares libjpeg inside its own namespace, after windows.h has brought in
    # rpcndr.h: the boolean typedef must not depend on rpcndr.h being unseen.
    sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
        "$libsPrefix/include/jconfig.h"
    if grep -q '__RPCNDR_H__' "$libsPrefix/include/jconfig.h" || ! grep -q '^typedef unsigned char boolean;' "$libsPrefix/include/jconfig.h"; then
        echo "Unexpected jconfig.h: the boolean typedef is not unguarded" >&2
        exit 1
    fi

    basename -a "$pngSource" "$jpegSource" > "$libsPrefix/built-from"
}

if [ ! -f "$libsPrefix/built-from" ]; then
    build_image_libraries
fi

# ---------------------------------------------------------------------------------
# The plug-in and the host test.

juceDir="$(dirname "$(dpkg -L juce-modules-source | grep -m1 '/JUCEConfig.cmake$')")"
cmake -S . -B "$cmakeDir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DNORTAVEL_WINDOWS_LIBS_DIR="$libsPrefix" \
      -DJUCE_DIR="$juceDir" -DCMAKE_BUILD_TYPE=Release -DNORTAVEL_WARNINGS_AS_ERRORS=ON \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache > /dev/null
cmake --build "$cmakeDir" --target NortavelRuvo_VST3 NortavelRuvoHostTest --parallel "$jobs"

rm -rf "$bundle"
cp -R "$cmakeDir/NortavelRuvo_artefacts/Release/VST3/NortavelRuvo.vst3" "$bundle"
dll="$bundle/Contents/x86_64-win/NortavelRuvo.vst3"

# ---------------------------------------------------------------------------------
# A host loads the DLL from anywhere: every DLL it imports must come with Windows.

systemDlls=(advapi32 bcrypt comctl32 comdlg32 crypt32 d2d1 d3d11 dcomp dwmapi dwrite dxgi gdi32 gdiplus imm32
            iphlpapi kernel32 msimg32 msvcrt ntdll ole32 oleaut32 opengl32 propsys rpcrt4 secur32 setupapi shcore
            shell32 shlwapi ucrtbase user32 usp10 uxtheme version winhttp wininet winmm ws2_32 wsock32)
declare -A isSystemDll
for name in "${systemDlls[@]}"; do isSystemDll["$name.dll"]=1; done

imports="$(x86_64-w64-mingw32-objdump -p "$dll" | awk '/DLL Name:/ { print $3 }')"
if [ -z "$imports" ]; then
    echo "No import table found in $dll" >&2
    exit 1
fi
foreign=()
for import in $imports; do
    name="${import,,}"
    if [ -z "${isSystemDll[$name]:-}" ] && [[ "$name" != api-ms-win-* ]]; then
        foreign+=("$import")
    fi
done
if ((${#foreign[@]})); then
    echo "$dll imports DLLs that do not come with Windows: ${foreign[*]}" >&2
    exit 1
fi
echo "Built $bundle ($(stat -c %s "$dll") bytes); imports: ${imports//$'\n'/ }"

# ---------------------------------------------------------------------------------
# The VST3 host test under Wine, in a fresh prefix, with Wine's X11 graphics driver on a
# virtual display, cut off from the network as the Linux editor test is.

wine="$(dpkg -L wine64 | grep -m1 '/wine64$')"
wineserver="$(dirname "$wine")/wineserver"
export WINEPREFIX="$windowsDir/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

stop_wineserver () { "$wineserver" -k 2> /dev/null || true; }
trap stop_wineserver EXIT

# The editor's update check must not reach the network; where no namespace can be made,
# its scenarios are left out (they say so) and the rest runs without a display.
graphics=x11
if ! unshare --user --map-root-user --net true 2> /dev/null; then
    graphics=null
    echo "No network namespace can be made here: the editor's scenarios do not run under Wine" >&2
fi

stop_wineserver
rm -rf "$WINEPREFIX"
# wineboot without a display, so it shows no dialogs. Without a display Wine would create
# no windows at all, not even JUCE's hidden message window: the null driver keeps them in
# memory, the X11 driver puts them on the virtual display. There is no window manager
# there, so Wine manages no window itself either (else every hidden window waits two
# seconds for one).
env -u DISPLAY "$wine" wineboot --init > "$windowsDir/wineboot.log" 2>&1
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$graphics" /f > /dev/null
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null
stop_wineserver

hostTest="$cmakeDir/tests/host/NortavelRuvoHostTest_artefacts/Release/NortavelRuvoHostTest.exe"
hostArguments=("Z:$dll")
if [ -n "$expectRender" ]; then
    hostArguments+=("--expect-render=Z:$expectRender")
fi

if [ "$graphics" = null ]; then
    timeout 600 "$wine" "$hostTest" "${hostArguments[@]}"
    exit
fi

# Every scenario with Wine's OpenGL as it is (Mesa's llvmpipe, on the block list: the
# editor paints through GDI), then the editor's again with the driver under another name,
# so the editor keeps OpenGL through WGL. Screenshots land in build/windows/editor/.
mkdir -p "$windowsDir/editor"
cd "$windowsDir/editor"
# shellcheck disable=SC2016 # expanded by the inner shell
timeout 600 "$OLDPWD/tests/host/run-on-virtual-display.sh" bash -c '
    wine="$1" wineserver="$2" hostTest="$3" dll="$4"
    shift 3
    "$wine" "$hostTest" "$@"
    status=$?
    echo "== The editor again, the OpenGL driver named \"Nortavel Test GPU\" (not on the block list)"
    force_gl_renderer="Nortavel Test GPU" "$wine" "$hostTest" "$dll" --gtest_filter=EditorHostTest.* || status=1
    "$wineserver" -k
    exit $status' _ "$wine" "$wineserver" "$hostTest" "${hostArguments[@]}"
