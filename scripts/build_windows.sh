#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds Quillet for 64-bit Windows on Debian and checks it under Wine:
#   1. Qt for Windows, built once from Debian's own qt6-base source package into the cache
#      folder and reused by later runs;
#   2. quillet.exe and the tests, against that Qt;
#   3. the folder that runs on Windows as it stands (and a zip of it);
#   4. the unit and widget tests under Wine on Qt's offscreen platform;
#   5. the real program under Wine in a private X server, driven with real keys.
# Usage: build_windows.sh [--no-tests]. The packages it needs are installed by quillet.sh.
# Every step that can stall under Wine (a missing plugin opens a modal box) has a timeout.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${QUILLET_WINDOWS_DIR:-$here/build-windows}"
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"
run_tests=1
[ "${1:-}" = "--no-tests" ] && run_tests=0

triple=x86_64-w64-mingw32
toolchain="$here/cmake/mingw-w64-x86_64.cmake"
qt_prefix="$cache/qt"
app_build="$cache/quillet"
package="$cache/Quillet"
# Other work shares this machine: low priority and a bounded number of jobs.
jobs=$(nproc 2>/dev/null || echo 2)
jobs=$(( jobs > 6 ? 6 : jobs ))
nice=(nice -n 19)

say() { echo "== $*" >&2; }
fail() { echo "build_windows: $*" >&2; exit 1; }

seconds_since() { echo $(( $(date +%s) - $1 )); }

# The host tools (moc, rcc, uic) come from the machine's Qt, so both must be the same version.
host_qt_version() {
    dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null | sed 's/+.*//; s/-.*//'
}

build_qt() {
    local stamp="$qt_prefix/quillet-qt-built"
    if [ -f "$stamp" ]; then
        say "Qt for Windows: cached in $qt_prefix ($(cat "$stamp"))"
        return 0
    fi
    local started
    started=$(date +%s)
    local tarball
    tarball=$("$here/scripts/fetch_source_package.sh" qt6-base "$cache/sources")
    local version
    version=$(basename "$tarball" | sed -E 's/^qt6-base_([0-9.]+).*/\1/')
    [ "$version" = "$(host_qt_version)" ] \
        || fail "qt6-base's source is Qt $version but the host tools are Qt $(host_qt_version)."

    local source="$cache/qt-source"
    if [ ! -f "$source/configure" ]; then
        say "Unpacking $(basename "$tarball")"
        rm -rf "$source" "$source.partial"
        mkdir -p "$source.partial"
        tar -xf "$tarball" -C "$source.partial" --strip-components=1
        mv "$source.partial" "$source"
    fi

    local qt_build="$cache/qt-build"
    rm -rf "$qt_build" "$qt_prefix"
    mkdir -p "$qt_build"
    say "Configuring Qt $version for Windows (log: $qt_build/configure.log)"
    # Only what Quillet uses. Debian's tarball lacks wintab.h, hence no tablet events;
    # direct2d stays on, as PrintSupport does not link without it.
    if ! (cd "$qt_build" && "${nice[@]}" "$source/configure" -prefix "$qt_prefix" \
            -xplatform win32-g++ -qt-host-path /usr -release -shared \
            -nomake examples -nomake tests -no-opengl -no-dbus -no-icu \
            -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-harfbuzz -qt-freetype \
            -no-feature-sql -no-feature-network -no-feature-xml -no-feature-concurrent \
            -no-feature-vulkan -no-feature-tabletevent \
            -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH=/usr \
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake) \
            >"$qt_build/configure.log" 2>&1; then
        tail -n 30 "$qt_build/configure.log" >&2
        fail "configuring Qt failed."
    fi
    say "Building Qt with $jobs jobs at low priority (log: $qt_build/build.log)"
    if ! "${nice[@]}" cmake --build "$qt_build" --parallel "$jobs" >"$qt_build/build.log" 2>&1; then
        tail -n 30 "$qt_build/build.log" >&2
        fail "building Qt failed."
    fi
    cmake --install "$qt_build" >"$qt_build/install.log" 2>&1 || fail "installing Qt failed."
    echo "Qt $version, built in $(seconds_since "$started") s with $jobs jobs" >"$stamp"
    say "Qt for Windows: $(cat "$stamp")"
}

build_qt
