# SPDX-License-Identifier: GPL-3.0-or-later
# RE2, the search's regular expressions, as the target `quillet_re2`: the CMake package an
# RE2 build installs (the Windows build's, found through CMAKE_PREFIX_PATH), or else Debian's
# libre2-dev, which ships only a pkg-config file.
add_library(quillet_re2 INTERFACE)
find_package(re2 CONFIG QUIET)
if(TARGET re2::re2)
    target_link_libraries(quillet_re2 INTERFACE re2::re2)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
    target_link_libraries(quillet_re2 INTERFACE PkgConfig::RE2)
endif()
