# SPDX-License-Identifier: GPL-3.0-or-later
# Scintilla's own Qt port (qt/ScintillaEditBase) as the static library `scintilla_qt`, built
# from an unpacked Scintilla tree: the one QUILLET_SCINTILLA_DIR names, or else the one that
# scripts/fetch_scintilla.sh fetches into the build folder (and keeps there).

set(QUILLET_SCINTILLA_DIR "" CACHE PATH
    "An unpacked Scintilla tree (5.2 to 5.3.3) to use instead of fetching one")
set(QUILLET_SCINTILLA_MIN_VERSION 520) # the Qt 6 port and SCI_STYLESETCHECKMONOSPACED
# The newest release checked with Quillet: its undo steps rely on how Scintilla groups its
# undo history, which later releases reworked, so a newer one is refused until it is checked.
set(QUILLET_SCINTILLA_MAX_VERSION 533)

if(QUILLET_SCINTILLA_DIR)
    set(scintilla_dir "${QUILLET_SCINTILLA_DIR}")
else()
    execute_process(
        COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/scripts/fetch_scintilla.sh"
                "${CMAKE_BINARY_DIR}/scintilla-source"
        OUTPUT_VARIABLE scintilla_dir
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE fetch_result)
    if(NOT fetch_result EQUAL 0)
        message(FATAL_ERROR "Scintilla is missing: fetching it failed (see above).")
    endif()
endif()

set(scintilla_qt_dir "${scintilla_dir}/qt/ScintillaEditBase")
if(NOT EXISTS "${scintilla_qt_dir}/ScintillaEditBase.h" OR NOT EXISTS "${scintilla_dir}/version.txt")
    message(FATAL_ERROR "${scintilla_dir} is not a Scintilla tree with its Qt port "
                        "(no version.txt or qt/ScintillaEditBase/ScintillaEditBase.h).")
endif()
file(STRINGS "${scintilla_dir}/version.txt" scintilla_version LIMIT_COUNT 1)
string(STRIP "${scintilla_version}" scintilla_version)
if(NOT scintilla_version MATCHES "^[0-9]+$"
   OR scintilla_version LESS QUILLET_SCINTILLA_MIN_VERSION
   OR scintilla_version GREATER QUILLET_SCINTILLA_MAX_VERSION)
    message(FATAL_ERROR "Scintilla in ${scintilla_dir} is version '${scintilla_version}'; "
                        "Quillet is built with ${QUILLET_SCINTILLA_MIN_VERSION} (5.2) to "
                        "${QUILLET_SCINTILLA_MAX_VERSION} (5.3.3).")
endif()
message(STATUS "Scintilla ${scintilla_version} from ${scintilla_dir}")

find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
find_package(Qt6 6.4 QUIET OPTIONAL_COMPONENTS Core5Compat)

file(GLOB scintilla_core_sources CONFIGURE_DEPENDS "${scintilla_dir}/src/*.cxx")
add_library(scintilla_qt STATIC
    ${scintilla_core_sources}
    "${scintilla_qt_dir}/PlatQt.cpp"
    "${scintilla_qt_dir}/ScintillaQt.cpp"
    "${scintilla_qt_dir}/ScintillaEditBase.cpp")
set_target_properties(scintilla_qt PROPERTIES AUTOMOC ON)
# Its warnings are not ours to mend. Line tables only rather than full debug info: backtraces
# still name its functions, and every build and link of it is much lighter.
target_compile_options(scintilla_qt PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-w -g1>
                                            $<$<CXX_COMPILER_ID:MSVC>:/w>)
# SYSTEM: its headers are read under our warnings too.
target_include_directories(scintilla_qt SYSTEM PUBLIC
    "${scintilla_dir}/include" "${scintilla_dir}/src" "${scintilla_qt_dir}")
# A static library: its classes are neither exported nor imported.
target_compile_definitions(scintilla_qt PUBLIC SCINTILLA_QT=1 EXPORT_IMPORT_API=
                                        PRIVATE MAKING_LIBRARY=1)
target_link_libraries(scintilla_qt PUBLIC Qt6::Widgets)
# The port's QTextCodec: Qt's Core5Compat where it is built; the Windows cross-build has only
# Qt's base module, and our stand-in over Qt 6's own converters serves there.
if(TARGET Qt6::Core5Compat)
    target_link_libraries(scintilla_qt PRIVATE Qt6::Core5Compat)
elseif(WIN32)
    target_include_directories(scintilla_qt BEFORE PRIVATE
        "${CMAKE_CURRENT_SOURCE_DIR}/document/text/scintilla")
else()
    message(FATAL_ERROR "Qt's Core5Compat module is missing (Debian: qt6-5compat-dev).")
endif()
