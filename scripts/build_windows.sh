#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds Quillet for 64-bit Windows on Debian and checks it under Wine:
#   1. Qt for Windows, built once from Debian's own qt6-base source package into a cache
#      outside the clone, and rebuilt only when its version or its configure options change;
#   2. quillet.exe and the tests, against that Qt, with Scintilla's source from the same cache
#      and RE2, built there too as a static library from Debian's re2 source package;
#   3. the folder that runs on Windows as it stands, a zip of it, and its installer (.msi);
#   4. the unit and widget tests under Wine on Qt's offscreen platform;
#   5. the real program under Wine in a private X server, driven with real keys;
#   6. the installer under Wine: install, start, upgrade and uninstall.
# Usage: build_windows.sh [--no-tests]. The packages it needs are installed by quillet.sh.
# QUILLET_WINDOWS_DIR is where the build and what it makes go (build-windows in the clone by
# default); QUILLET_WINDOWS_CACHE is the cache (quillet-windows in the user's cache folder).
# Every step that can stall under Wine (a missing plugin opens a modal box) has a timeout.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${QUILLET_WINDOWS_DIR:-$here/build-windows}"
cache="${QUILLET_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillet-windows}"
mkdir -p "$out" "$cache"
out="$(cd "$out" && pwd)"
cache="$(cd "$cache" && pwd)"
run_tests=1
[ "${1:-}" = "--no-tests" ] && run_tests=0

triple=x86_64-w64-mingw32
toolchain="$here/cmake/mingw-w64-x86_64.cmake"
app_build="$out/quillet"
package="$out/Quillet"
# Other work shares this machine: low priority and a bounded number of jobs.
jobs=$(nproc 2>/dev/null || echo 2)
jobs=$(( jobs > 6 ? 6 : jobs ))
nice=(nice -n 19)

# Qt's configure options: only what Quillet uses. Quillet needs Core, Gui, Widgets and Test,
# the windows platform plugin, the offscreen one for the tests (which needs FreeType), the
# Windows styles and Fusion, style sheets, accessibility and session management. The other
# modules go (PrintSupport among them, and with it PDF), as do the Direct2D platform plugin
# (a second build of the windows plugin; direct2d itself stays, as Gui builds the DirectWrite
# font database only with it), the image format plugins and libjpeg, the text formats besides
# HTML, and the widgets, dialogs and calendars that Quillet never shows and that nothing it
# uses needs (the Vista style needs the input dialog and the table view, Scintilla's
# completion list the list widget). Debian's tarball lacks wintab.h, hence no tablet events.
qt_options=(
    -xplatform win32-g++ -qt-host-path /usr -release -shared
    -nomake examples -nomake tests -no-opengl -no-dbus -no-icu
    -qt-zlib -qt-pcre -qt-libpng -no-libjpeg -qt-harfbuzz -qt-freetype
    -no-feature-sql -no-feature-network -no-feature-xml -no-feature-concurrent
    -no-feature-printsupport -no-feature-pdf -no-feature-vulkan -no-feature-tabletevent
    -no-feature-direct2d1_1 -no-feature-gif -no-feature-ico -no-feature-movie
    -no-feature-textodfwriter -no-feature-textmarkdownreader -no-feature-textmarkdownwriter
    -no-feature-systemtrayicon -no-feature-undocommand -no-feature-undostack
    -no-feature-undogroup -no-feature-undoview -no-feature-graphicsview -no-feature-mdiarea
    -no-feature-calendarwidget -no-feature-datetimeedit -no-feature-wizard
    -no-feature-colordialog -no-feature-fontdialog -no-feature-progressdialog
    -no-feature-errormessage -no-feature-tablewidget -no-feature-treewidget
    -no-feature-columnview -no-feature-lcdnumber -no-feature-dial -no-feature-toolbox
    -no-feature-commandlinkbutton -no-feature-splashscreen -no-feature-fontcombobox
    -no-feature-keysequenceedit -no-feature-datawidgetmapper -no-feature-syntaxhighlighter
    -no-feature-textbrowser
    -no-feature-jalalicalendar -no-feature-islamiccivilcalendar -no-feature-hijricalendar
    -no-feature-sharedmemory -no-feature-systemsemaphore -no-feature-transposeproxymodel
    -no-feature-concatenatetablesproxymodel -no-feature-itemmodeltester
)

# RE2's options: a static library, optimized, without its tests and benchmarks.
re2_options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DRE2_BUILD_TESTING=OFF)

say() { echo "== $*" >&2; }
fail() { echo "build_windows: $*" >&2; exit 1; }

seconds_since() { echo $(( $(date +%s) - $1 )); }

# The host tools (moc, rcc, uic) come from the machine's Qt, so both must be the same version.
host_qt_version() {
    dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null | sed 's/+.*//; s/-.*//'
}

# What a library built into the cache depends on besides its version: its options (the
# arguments), the toolchain file and the cross compiler. Its hash names the library's folder.
build_key() {
    {
        printf '%s\n' "$@"
        cat "$toolchain"
        "$triple-g++-posix" --version | head -n 1
    } | sha256sum | cut -c1-12
}

qt_prefix="$cache/qt-$(host_qt_version)-$(build_key "${qt_options[@]}")"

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

    local work="$qt_prefix.work"
    local source="$work/source" qt_build="$work/build"
    rm -rf "$work" "$qt_prefix"
    mkdir -p "$source" "$qt_build"
    say "Unpacking $(basename "$tarball")"
    tar -xf "$tarball" -C "$source" --strip-components=1
    say "Configuring Qt $version for Windows (log: $qt_build/configure.log)"
    if ! (cd "$qt_build" && "${nice[@]}" "$source/configure" -prefix "$qt_prefix" \
            "${qt_options[@]}" \
            -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH=/usr \
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake) \
            >"$qt_build/configure.log" 2>&1; then
        tail -n 30 "$qt_build/configure.log" >&2
        fail "configuring Qt failed."
    fi
    say "Building Qt with $jobs jobs at low priority (log: $qt_build/build.log)"
    if ! "${nice[@]}" cmake --build "$qt_build" --parallel "$jobs" >"$qt_build/build.log" 2>&1; then
        grep -E -A 10 "FAILED|error:" "$qt_build/build.log" | head -n 40 >&2
        fail "building Qt failed."
    fi
    cmake --install "$qt_build" >"$qt_build/install.log" 2>&1 || fail "installing Qt failed."
    # Only the installed Qt is reused: the sources and objects (over 1 GB) can go.
    # ninja's log keeps how long each step took.
    mkdir -p "$qt_prefix/logs"
    mv "$qt_build"/*.log "$qt_prefix/logs/"
    mv "$qt_build/.ninja_log" "$qt_prefix/logs/ninja_log.txt"
    rm -rf "$work"
    echo "Qt $version, built in $(seconds_since "$started") s with $jobs jobs" >"$stamp"
    say "Qt for Windows: $(cat "$stamp")"
}

# RE2, built once into the cache beside Qt and named the same way; sets re2_prefix.
build_re2() {
    local tarball version
    tarball=$("$here/scripts/fetch_source_package.sh" re2 "$cache/sources") \
        || fail "RE2's source could not be fetched."
    version=$(basename "$tarball" | sed -E 's/^re2_([0-9]+).*/\1/')
    # Its tables are made from the Unicode data, which counts as one of its options.
    re2_prefix="$cache/re2-$version-$(build_key "${re2_options[@]}" \
        "$(dpkg-query -W -f='unicode-data ${Version}' unicode-data)")"
    local stamp="$re2_prefix/quillet-re2-built"
    if [ -f "$stamp" ]; then
        say "RE2 for Windows: cached in $re2_prefix ($(cat "$stamp"))"
        return 0
    fi
    local started
    started=$(date +%s)
    local work="$re2_prefix.work"
    rm -rf "$work" "$re2_prefix"
    mkdir -p "$work"
    say "Building RE2 $version for Windows (log: $work/build.log)"
    # Unpacked as Debian builds it, with its patches; the Unicode and Perl class tables,
    # which Debian's tarball leaves out, made from this machine's Unicode data.
    if ! { dpkg-source -x "${tarball%.orig.tar.*}"-*.dsc "$work/source" \
           && (cd "$work/source" && perl re2/make_perl_groups.pl >re2/perl_groups.cc \
               && python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc \
               && python3 re2/make_unicode_groups.py >re2/unicode_groups.cc) \
           && cmake -G Ninja -S "$work/source" -B "$work/build" \
               -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$re2_prefix" \
               "${re2_options[@]}" \
           && "${nice[@]}" cmake --build "$work/build" --parallel "$jobs" \
           && cmake --install "$work/build"; } >"$work/build.log" 2>&1; then
        tail -n 30 "$work/build.log" >&2
        fail "building RE2 failed."
    fi
    cp "$work/source/LICENSE" "$re2_prefix/LICENSE"
    mkdir -p "$re2_prefix/logs"
    mv "$work/build.log" "$re2_prefix/logs/"
    rm -rf "$work"
    echo "RE2 $version, built in $(seconds_since "$started") s with $jobs jobs" >"$stamp"
    say "RE2 for Windows: $(cat "$stamp")"
}

# Scintilla's source, unpacked once into the cache like Qt.
fetch_scintilla() {
    scintilla_dir=$("$here/scripts/fetch_scintilla.sh" "$cache/scintilla") \
        || fail "Scintilla's source could not be fetched."
}

# The folders the mingw runtime DLLs come from.
runtime_dirs() {
    local gcc_dir
    gcc_dir=$(dirname "$("$triple-g++-posix" -print-libgcc-file-name)")
    echo "$gcc_dir" "/usr/$triple/lib"
}

build_app() {
    local started
    started=$(date +%s)
    say "Building quillet.exe and its tests (log: $app_build/build.log)"
    # CMake keeps the toolchain of its first run: a build made against another Qt starts anew.
    [ "$(cat "$app_build/qt-prefix" 2>/dev/null)" = "$qt_prefix" ] || rm -rf "$app_build"
    mkdir -p "$app_build"
    echo "$qt_prefix" >"$app_build/qt-prefix"
    # Qt's toolchain file loads ours in turn: this clone's, not the one Qt was built from,
    # which may be gone. ctest starts each test through Wine.
    if ! cmake -G Ninja -S "$here" -B "$app_build" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
            -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" \
            -DQUILLET_SCINTILLA_DIR="$scintilla_dir" \
            -Dre2_DIR="$re2_prefix/lib/cmake/re2" \
            -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
            -DQUILLET_WINE_FONT_DIR="Z:$font_dir" \
            >"$app_build/configure.log" 2>&1; then
        tail -n 30 "$app_build/configure.log" >&2
        fail "configuring the Windows build failed."
    fi
    if ! "${nice[@]}" cmake --build "$app_build" --parallel "$jobs" >"$app_build/build.log" 2>&1; then
        grep -E "error|Error" "$app_build/build.log" | head -n 30 >&2
        fail "building for Windows failed."
    fi
    say "Built in $(seconds_since "$started") s"
}

# Windows' own DLLs, which every Windows has; any other DLL must sit in the folder.
system_dll() {
    case "${1,,}" in
    kernel32.dll | user32.dll | gdi32.dll | shell32.dll | ole32.dll | oleaut32.dll \
    | advapi32.dll | comdlg32.dll | imm32.dll | winmm.dll | ws2_32.dll | uxtheme.dll \
    | dwmapi.dll | version.dll | netapi32.dll | userenv.dll | shlwapi.dll | setupapi.dll \
    | mpr.dll | msvcrt.dll | d3d11.dll | d3d9.dll | dxgi.dll | dwrite.dll | d2d1.dll \
    | wtsapi32.dll | authz.dll | shcore.dll | comctl32.dll | winspool.drv | rpcrt4.dll \
    | bcrypt.dll | crypt32.dll | ntdll.dll | api-ms-win-*.dll)
        return 0 ;;
    esac
    return 1
}

# Checks that every DLL the folder's programs and plugins import is either in the folder or
# part of Windows: the folder must run as it stands.
check_imports() {
    local folder="$1" missing=0 file name
    while IFS= read -r -d '' file; do
        while read -r name; do
            system_dll "$name" && continue
            if [ -z "$(find "$folder" -maxdepth 1 -iname "$name" -print -quit)" ]; then
                echo "  ${file#"$folder"/} needs $name, which is not in the folder" >&2
                missing=1
            fi
        done < <("$triple-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
    done < <(find "$folder" \( -iname '*.exe' -o -iname '*.dll' \) -print0)
    return "$missing"
}

# Quillet's licence, and those of what the folder carries besides: Qt (and the libraries it
# bundles), Scintilla (inside quillet.exe) and the mingw-w64 runtime DLLs.
copy_licences() {
    cp "$here/LICENSE" "$package/LICENSE.txt"
    local licences="$package/licences"
    mkdir -p "$licences/Qt"
    local tarball
    tarball=$("$here/scripts/fetch_source_package.sh" qt6-base "$cache/sources")
    tar -xf "$tarball" -C "$licences/Qt" --strip-components=2 --wildcards '*/LICENSES/*' \
        || fail "Qt's licences could not be unpacked from $(basename "$tarball")."
    rm -f "$licences/Qt/LicenseRef-Qt-Commercial.txt"  # not the terms this copy comes under
    local qt_version scintilla="$scintilla_dir"
    qt_version=$(basename "$tarball" | sed -E 's/^qt6-base_([0-9.]+).*/\1/')
    local scintilla_version  # version.txt says 533 for 5.3.3
    scintilla_version=$(sed -E 's/^([0-9])([0-9])([0-9]+)$/\1.\2.\3/' "$scintilla/version.txt")
    cp "$scintilla/License.txt" "$licences/Scintilla.txt"
    local re2_version="${re2_prefix##*/re2-}"
    re2_version="${re2_version%%-*}"
    cp "$re2_prefix/LICENSE" "$licences/RE2.txt"
    cp /usr/share/doc/gcc-mingw-w64-base/copyright "$licences/GCC-runtime-copyright.txt"
    cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$licences/mingw-w64-copyright.txt"
    cat >"$licences/README.txt" <<EOT
quillet.exe: Quillet, GPL-3.0-or-later (../LICENSE.txt). It holds Scintilla
$scintilla_version, under the licence in Scintilla.txt, and RE2 $re2_version, under the
licence in RE2.txt.
Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, platforms/ and styles/: Qt $qt_version,
under LGPL-3.0-only (Qt/LGPL-3.0-only.txt); the libraries Qt bundles are under the
other licences in Qt/. Their source is Debian's source package qt6-base
($(basename "$tarball")).
libstdc++-6.dll, libgcc_s_seh-1.dll: GCC's runtime, GPL-3.0 with the GCC Runtime Library
Exception (GCC-runtime-copyright.txt).
libwinpthread-1.dll: mingw-w64's winpthreads (mingw-w64-copyright.txt).
EOT
}

lay_out_folder() {
    say "Laying out $package"
    rm -rf "$package" "$package.zip"
    mkdir -p "$package/platforms" "$package/styles"
    cp "$app_build/quillet.exe" "$package/"
    local dll
    for dll in Qt6Core Qt6Gui Qt6Widgets; do
        cp "$qt_prefix/bin/$dll.dll" "$package/"
    done
    cp "$qt_prefix/plugins/platforms/qwindows.dll" "$package/platforms/"
    cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$package/styles/"
    local dir name
    for name in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
        for dir in $(runtime_dirs); do
            if [ -f "$dir/$name" ]; then
                cp "$dir/$name" "$package/"
                break
            fi
        done
        [ -f "$package/$name" ] || fail "the mingw runtime $name was not found."
    done
    copy_licences
    find "$package" \( -iname '*.exe' -o -iname '*.dll' \) -exec "$triple-strip" --strip-unneeded {} +
    check_imports "$package" || fail "the folder does not run as it stands (see above)."
    (cd "$out" && cmake -E tar cf "$(basename "$package").zip" --format=zip \
        "$(basename "$package")")
    say "$package: $(du -sh "$package" | cut -f1); $package.zip: $(du -sh "$package.zip" | cut -f1)"
}

# The installer, named by the version of the CMake project.
make_installer() {
    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$app_build/CMakeCache.txt")
    [ -n "$version" ] || fail "the Windows build names no project version."
    installer="$out/Quillet-$version-x64.msi"
    say "Making $installer"
    rm -f "$out"/Quillet-*-x64.msi
    bash "$here/scripts/make_msi.sh" "$app_build" "$package" "$version" "$installer" \
        || fail "making the installer failed."
    say "$installer: $(du -sh "$installer" | cut -f1)"
}

# Wine in a prefix of its own, quiet, without offering to install Mono or Gecko, and without
# menu entries on this machine's desktop for the shortcuts the installer makes.
setup_wine() {
    export WINEPREFIX="$out/wine"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        say "Preparing a Wine prefix (the first start takes a while)"
        timeout 300 wineboot -i >"$out/logs/wineboot.log" 2>&1 || fail "wineboot failed."
    fi
}

# The unit and widget tests, each started through Wine by ctest on Qt's offscreen platform,
# with the DLLs found through WINEPATH.
run_tests_under_wine() {
    local started dirs=("$qt_prefix/bin") dir
    started=$(date +%s)
    for dir in $(runtime_dirs); do dirs+=("$dir"); done
    local winepath=""
    # Wine's drive Z: is the root of this machine's file system.
    for dir in "${dirs[@]}"; do winepath+="Z:${dir//\//\\};"; done
    say "Running the tests under Wine"
    # From inside the build folder: `ctest --test-dir` needs a newer CMake than the build does.
    (cd "$app_build" && WINEPATH="$winepath" ctest --output-on-failure \
        --parallel "$(( jobs > 4 ? 4 : jobs ))") || fail "tests failed under Wine."
    say "Tests under Wine passed in $(seconds_since "$started") s"
}

run_e2e_under_wine() {
    say "End-to-end check of $package under Wine and Xvfb"
    # No WINEPATH: the folder must bring every DLL it needs.
    env -u WINEPATH bash "$here/tests/e2e/run_e2e_wine.sh" "$package/quillet.exe" \
        || fail "the end-to-end check under Wine failed."
}

run_installer_under_wine() {
    say "Installing, starting, upgrading and uninstalling $installer under Wine"
    env -u WINEPATH bash "$here/tests/install/test_msi_wine.sh" \
        "$installer" "$app_build" "$package" || fail "the installer's check under Wine failed."
}

font_dir=/usr/share/fonts/truetype/dejavu
mkdir -p "$out/logs"
# One run at a time fills the cache; a second waits for the first's Qt instead of building it.
exec 9>"$cache/lock"
flock 9
build_qt
fetch_scintilla
build_re2
exec 9>&-  # closing it lets the next one in
build_app
lay_out_folder
make_installer
if [ "$run_tests" -eq 1 ]; then
    setup_wine
    run_tests_under_wine
    run_e2e_under_wine
    run_installer_under_wine
fi
say "Done: $package, $package.zip and $installer"
