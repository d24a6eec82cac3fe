#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up what is missing on a Debian or Ubuntu machine, builds, then starts the editor
# (`./quillet.sh run`), runs every test (`./quillet.sh test`) or the benchmark (`./quillet.sh bench`).
# `./quillet.sh package` makes the Debian package; `./quillet.sh package-test` makes it, installs
# it system-wide, checks the installed program and removes the package again.
# `./quillet.sh windows` cross-builds the 64-bit Windows program and checks it under Wine
# (scripts/build_windows.sh). `./quillet.sh fuzz [SECONDS]` builds the fuzz targets with clang
# and runs each for SECONDS (fuzz/run_fuzz.sh).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${QUILLET_BUILD_DIR:-$here/build}"
command="${1:-run}"

# Scintilla itself is built from the `scite` source package, which the build fetches with apt
# (scripts/fetch_scintilla.sh); its Qt port needs Qt's compatibility module for QTextCodec.
# Search uses RE2 for its regular expressions.
build_packages=(g++ cmake make pkg-config qt6-base-dev qt6-5compat-dev libgl-dev libre2-dev
                xz-utils fonts-dejavu-core)
# The fonts besides DejaVu: fallbacks for CJK, colour emoji and Devanagari, so that the text
# measuring tests meet text that Qt's font merging draws from other fonts.
# The Orca test: the screen reader, its speech server and dbus-launch for its session bus.
test_packages=(xvfb xauth xdotool wmctrl openbox x11-utils x11-xserver-utils xclip
               imagemagick desktop-file-utils appstream librsvg2-bin dbus-daemon at-spi2-core
               python3-pyatspi fonts-droid-fallback fonts-noto-color-emoji fonts-lohit-deva
               orca speech-dispatcher dbus-x11)
# dpkg-shlibdeps works out the package's dependencies; CPack needs `file` to find the binaries.
package_packages=(dpkg-dev file)
# The Windows build: the mingw-w64 cross compiler, Qt's host tools (moc, rcc, uic) for the Qt
# it cross-builds from Debian's source, what unpacks Debian's RE2 source and makes its Unicode
# tables, icoutils for the program's icon, wixl and msitools for its installer, and Wine to
# run the tests, the program and the installer.
windows_packages=(g++-mingw-w64-x86-64-posix ninja-build cmake qt6-base-dev qt6-base-dev-tools
                  xz-utils dpkg-dev python3 python3-six unicode-data icoutils wixl msitools
                  wine wine64 fonts-dejavu-core)
# The fuzz targets: clang, and its runtime libraries that hold libFuzzer and the sanitizers;
# the search engine's needs RE2.
fuzz_packages=(clang libclang-rt-dev cmake make pkg-config qt6-base-dev libre2-dev)

missing_packages() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' \
            || echo "$package"
    done
}

# shellcheck source=scripts/apt_get.sh
source "$here/scripts/apt_get.sh"

install_missing() {
    local missing
    missing=$(missing_packages "$@")
    [ -z "$missing" ] && return 0
    echo "Installing: $missing"
    apt_get update -q
    # shellcheck disable=SC2086
    apt_get install -y -q --no-install-recommends $missing
}

job_count() {
    local n
    n=$(nproc 2>/dev/null || echo 2)
    echo $(( n > 8 ? 8 : n ))
}

build_all() {
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j "$(job_count)"
}

# Builds only the editor, in the same build folder, and packs it; sets `package_file`.
build_package() {
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j "$(job_count)" --target quillet
    rm -f "$build"/package/quillet_*.deb
    cpack --config "$build/CPackConfig.cmake" -B "$build/package"
    package_file=$(ls "$build"/package/quillet_*.deb)
}

case "$command" in
run)
    install_missing "${build_packages[@]}"
    build_all
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display found: start Quillet from a desktop session." >&2
        exit 1
    fi
    exec "$build/quillet"
    ;;
test)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    build_all
    # From inside the build folder, as every ctest runs it.
    (cd "$build" && ctest --output-on-failure -j "$(job_count)")
    ;;
bench)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    build_all
    shift
    exec "$here/bench/run_bench.sh" "$build/bench/quillet_bench" "$@"
    ;;
package)
    install_missing "${build_packages[@]}" "${package_packages[@]}"
    build_package
    echo "Install it with: sudo apt-get install $package_file"
    ;;
package-test)
    install_missing "${build_packages[@]}" "${test_packages[@]}" "${package_packages[@]}"
    build_package
    exec bash "$here/tests/install/test_package.sh" "$package_file"
    ;;
windows)
    install_missing "${windows_packages[@]}" "${test_packages[@]}"
    shift
    exec bash "$here/scripts/build_windows.sh" "$@"
    ;;
fuzz)
    install_missing "${fuzz_packages[@]}"
    shift
    exec bash "$here/fuzz/run_fuzz.sh" "$@"
    ;;
*)
    echo "usage: $0 [run|test|bench|package|package-test|windows|fuzz]" >&2
    exit 2
    ;;
esac
