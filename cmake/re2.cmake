# SPDX-License-Identifier: GPL-3.0-or-later
# RE2, the search's regular expressions, as the target `quillet_re2`: on Windows the static
# library that scripts/build_windows.sh builds into its cache (re2_DIR names its CMake
# package); elsewhere an RE2 CMake package when one is installed, or else Debian's
# libre2-dev, which ships only a pkg-config file.
add_library(quillet_re2 INTERFACE)
if(WIN32)
    find_package(re2 CONFIG REQUIRED)
else()
    find_package(re2 CONFIG QUIET)
endif()
if(TARGET re2::re2)
    target_link_libraries(quillet_re2 INTERFACE re2::re2)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
    target_link_libraries(quillet_re2 INTERFACE PkgConfig::RE2)
endif()
