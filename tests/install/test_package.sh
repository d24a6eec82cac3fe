#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian package DEB system-wide as a user would, checks the installed program
# with check_installed.sh, removes the package and checks that nothing it installed is left.
# It changes the system, so only `./quillet.sh package-test` runs it, never `./quillet.sh test`.
# A quillet package left on the machine by an earlier run is removed first.
# Usage: test_package.sh DEB
set -uo pipefail

deb=$(realpath "$1")
here="$(dirname "${BASH_SOURCE[0]}")"

# shellcheck source=checks.sh
source "$here/checks.sh"
# shellcheck source=../../scripts/apt_get.sh
source "$here/../../scripts/apt_get.sh"
dpkg_status() { dpkg-query -W -f='${db:Status-Abbrev}' quillet 2>/dev/null; }
installed() { dpkg_status | grep -q '^ii'; }
# Every path under /usr whose name holds the program's name, the application id included.
named_paths() { find /usr -xdev -iname '*quillet*' 2>/dev/null | sort; }

# A run stopped part-way (CI killed, say) leaves the package behind, in whatever state dpkg
# had it; every later run would find it. It goes first, with what dpkg kept of it.
leftover=$(dpkg_status)
if [ -n "$leftover" ] && [[ "$leftover" != un* ]]; then
    echo "quillet is on this machine already (dpkg status '${leftover% }'), left by an" \
         "earlier run: removing it first"
    if ! apt_get -y -q purge quillet; then
        echo "FAIL: the quillet that was here already could not be removed"
        exit 1
    fi
fi

echo "package: $deb, $(stat -c %s "$deb") bytes"
field() { dpkg-deb --field "$deb" "$1"; }
check "the package is named quillet" test "$(field Package)" = quillet
check "the package names a maintainer ($(field Maintainer))" test -n "$(field Maintainer)"
check "the package has a summary and a description" \
    test "$(field Description | wc -l)" -gt 1
depends=$(field Depends)
echo "Depends: $depends"
depended=$(sed 's/ *([^)]*)//g; s/ *[,|] */\n/g' <<<"$depends")
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
    check "the package depends on $library, as the binary links it" \
        grep -qxF "$library" <<<"$depended"
done

# The package's own paths, and which of them the system has already (/usr, /usr/share, ...).
mapfile -t paths < <(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' \
                     | grep -v '^/\?$')
preexisting=()
for path in "${paths[@]}"; do [ -e "$path" ] && preexisting+=("$path"); done
named_before=$(named_paths)

trap 'installed && apt_get -y -q remove quillet >/dev/null 2>&1' EXIT
if apt_get -y -q install "$deb"; then
    pass "apt-get install $deb"
else
    fail "apt-get install $deb"
    summary
    exit
fi
check "dpkg lists quillet as installed" installed
listed=$(dpkg -L quillet | grep -v '^/\.$' | sort)
check "dpkg lists the package's own paths as installed" \
    test "$listed" = "$(printf '%s\n' "${paths[@]}" | sort)"
echo "installed files:"
while read -r path; do [ -f "$path" ] && echo "    $path"; done <<<"$listed"
echo "Installed-Size: $(dpkg-query -W -f='${Installed-Size}' quillet) KiB"

mapfile -t entries < <(grep '^/usr/share/applications/.*\.desktop$' <<<"$listed")
if [ "${#entries[@]}" -eq 1 ]; then
    pass "the package installs one desktop entry, ${entries[0]}"
    check "the installed program passes every check" \
        bash "$here/check_installed.sh" /usr "$(basename "${entries[0]}" .desktop)"
else
    fail "the package installs ${#entries[@]} desktop entries"
fi

if apt_get -y -q remove quillet; then pass "apt-get remove quillet"; else fail "apt-get remove quillet"; fi
check "dpkg no longer knows quillet" \
    test -z "$(dpkg-query -W -f='${db:Status-Abbrev}' quillet 2>/dev/null | grep -v '^un')"
left=()
for path in "${paths[@]}"; do
    printf '%s\n' "${preexisting[@]}" | grep -qxF -- "$path" && continue
    [ -e "$path" ] && left+=("$path")
done
check "no path that the package installed is left (${left[*]})" test "${#left[@]}" -eq 0
check "no path named after quillet is left under /usr" test "$(named_paths)" = "$named_before"
summary
