# SPDX-License-Identifier: GPL-3.0-or-later
# Scintilla's Qt widget (qt/ScintillaEditBase) over our own platform layer
# (document/text/scintilla_platform) as the static library `scintilla_qt`, built from an
# unpacked Scintilla tree: the one QUILLET_SCINTILLA_DIR names, or else the one that
# scripts/fetch_scintilla.sh fetches into the build folder (and keeps there). The same widget
# over the port's own layer, `scintilla_qt_port`, is built for the rendering test alone.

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
set(quillet_platform_dir "${CMAKE_CURRENT_SOURCE_DIR}/document/text/scintilla_platform")

# What every piece built from Scintilla's sources shares: its headers, read as system headers
# under our warnings too, and its static, neither exported nor imported, classes.
function(scintilla_settings target)
    target_include_directories(${target} SYSTEM PUBLIC
        "${scintilla_dir}/include" "${scintilla_dir}/src" "${scintilla_qt_dir}")
    target_compile_definitions(${target} PUBLIC SCINTILLA_QT=1 EXPORT_IMPORT_API=
                                         PRIVATE MAKING_LIBRARY=1)
    target_link_libraries(${target} PUBLIC Qt6::Widgets)
    # The port's QTextCodec: Qt's Core5Compat where it is built; the Windows cross-build has
    # only Qt's base module, and our stand-in over Qt 6's own converters serves there.
    if(TARGET Qt6::Core5Compat)
        target_link_libraries(${target} PUBLIC Qt6::Core5Compat)
    elseif(WIN32)
        target_include_directories(${target} BEFORE PUBLIC
            "${CMAKE_CURRENT_SOURCE_DIR}/document/text/scintilla")
    else()
        message(FATAL_ERROR "Qt's Core5Compat module is missing (Debian: qt6-5compat-dev).")
    endif()
endfunction()

# Scintilla's warnings are not ours to mend. Line tables only rather than full debug info:
# backtraces still name its functions, and every build and link of it is much lighter.
function(scintilla_unwarned target)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-w -g1>
                                             $<$<CXX_COMPILER_ID:MSVC>:/w>)
endfunction()

# Scintilla's core, compiled once for both the widget we ship and the port's own layer that
# the rendering test compares it with.
add_library(scintilla_core OBJECT ${scintilla_core_sources})
scintilla_settings(scintilla_core)
scintilla_unwarned(scintilla_core)

# The port's widget sources, unchanged, compiled against our platform layer: they include
# "PlatQt.h" by name, and a quoted include looks first beside the file that makes it, so
# they are copied (as they are) into the build folder, where our folder comes first.
set(scintilla_widget_dir "${CMAKE_CURRENT_BINARY_DIR}/scintilla_widget")
foreach(source ScintillaQt.cpp ScintillaEditBase.cpp)
    configure_file("${scintilla_qt_dir}/${source}" "${scintilla_widget_dir}/${source}" COPYONLY)
endforeach()
add_library(scintilla_widget OBJECT
    "${scintilla_widget_dir}/ScintillaQt.cpp" "${scintilla_widget_dir}/ScintillaEditBase.cpp"
    "${scintilla_qt_dir}/ScintillaQt.h" "${scintilla_qt_dir}/ScintillaEditBase.h")
set_target_properties(scintilla_widget PROPERTIES AUTOMOC ON)
target_include_directories(scintilla_widget BEFORE PRIVATE "${quillet_platform_dir}")
scintilla_settings(scintilla_widget)
scintilla_unwarned(scintilla_widget)

# Our platform layer (document/text/scintilla_platform), under our own warnings.
file(GLOB quillet_platform_sources CONFIGURE_DEPENDS
     "${quillet_platform_dir}/*.cpp" "${quillet_platform_dir}/*.h")
add_library(scintilla_platform OBJECT ${quillet_platform_sources})
target_include_directories(scintilla_platform BEFORE PRIVATE "${quillet_platform_dir}")
target_include_directories(scintilla_platform PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
scintilla_settings(scintilla_platform)
quillet_warnings(scintilla_platform)

# The text widget as the editor links it.
add_library(scintilla_qt STATIC $<TARGET_OBJECTS:scintilla_core>
                                $<TARGET_OBJECTS:scintilla_widget>
                                $<TARGET_OBJECTS:scintilla_platform>)
scintilla_settings(scintilla_qt)

# The same widget over the port's own platform layer (qt/ScintillaEditBase/PlatQt.cpp), built
# as the port ships it, for the rendering comparison only.
add_library(scintilla_qt_port STATIC EXCLUDE_FROM_ALL $<TARGET_OBJECTS:scintilla_core>
    "${scintilla_qt_dir}/PlatQt.cpp"
    "${scintilla_qt_dir}/ScintillaQt.cpp"
    "${scintilla_qt_dir}/ScintillaEditBase.cpp")
set_target_properties(scintilla_qt_port PROPERTIES AUTOMOC ON)
scintilla_settings(scintilla_qt_port)
scintilla_unwarned(scintilla_qt_port)
