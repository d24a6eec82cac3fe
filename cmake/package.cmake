# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, from what `cmake --install` lays out: `./quillet.sh package` makes it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillet)
set(CPACK_PACKAGE_VENDOR ${QUILLET_VENDOR})
set(CPACK_PACKAGE_CONTACT "Quillet developers <developers@quillet.org>" CACHE STRING
    "The package's maintainer field")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "light plain-text editor with a dark and a light look")
# One paragraph in lines that fit the package tools' 80 columns.
set(CPACK_PACKAGE_DESCRIPTION [[
Quillet is a single-window editor for plain UTF-8 text, built never to lose
your text, even in a 100 MB file. It shows the cursor's line and column, the
character count and the word-wrap state in a status line, marks unsaved
changes in the title, zooms the text, and switches between a dark look, the
default, and a light one.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build keeps its debugging information; the package does not need it.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUILLET_HOMEPAGE})
# The libraries the binary links, with their versions, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Packaging installs the built binary as it stands instead of building every target first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
