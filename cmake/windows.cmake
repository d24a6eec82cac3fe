# SPDX-License-Identifier: GPL-3.0-or-later
# How Quillet meets Windows: quillet.exe's icon and version resource, and the installer's
# source, which scripts/build_windows.sh turns into the .msi with wixl.
enable_language(RC)

# The Start-menu entry's tip and the installer's comment.
set(QUILLET_WINDOWS_SUMMARY "A light plain-text editor")
set(QUILLET_WINDOWS_COPYRIGHT "Quillet developers, GPL-3.0-or-later")

# The version resource wants four numbers and the installer three: the missing ones are 0.
foreach(part MAJOR MINOR PATCH)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
        set(QUILLET_VERSION_${part} 0)
    else()
        set(QUILLET_VERSION_${part} ${PROJECT_VERSION_${part}})
    endif()
endforeach()
set(QUILLET_VERSION_NUMBERS
    "${QUILLET_VERSION_MAJOR},${QUILLET_VERSION_MINOR},${QUILLET_VERSION_PATCH},0")

# The same PNGs as the window icon, in one .ico: up to 128 pixels as bitmaps, which every
# part of Windows reads, and the 256 one as PNG, as Windows' own large icons are stored.
find_program(QUILLET_ICOTOOL icotool REQUIRED)
set(QUILLET_ICO ${CMAKE_CURRENT_BINARY_DIR}/data/quillet.ico)
set(QUILLET_ICO_ARGUMENTS)
foreach(png ${QUILLET_ICON_PNGS})
    get_filename_component(size ${png} NAME_WE)
    if(size STREQUAL "256x256")
        list(APPEND QUILLET_ICO_ARGUMENTS --raw=${png})
    else()
        list(APPEND QUILLET_ICO_ARGUMENTS ${png})
    endif()
endforeach()
add_custom_command(
    OUTPUT ${QUILLET_ICO}
    COMMAND ${QUILLET_ICOTOOL} --create --output=${QUILLET_ICO} ${QUILLET_ICO_ARGUMENTS}
    DEPENDS ${QUILLET_ICON_PNGS}
    COMMENT "Making quillet.ico from the icon's PNGs"
    VERBATIM)

set(QUILLET_RC ${CMAKE_CURRENT_BINARY_DIR}/data/quillet.rc)
configure_file(data/windows/quillet.rc.in ${QUILLET_RC} @ONLY)
target_sources(quillet PRIVATE ${QUILLET_RC})
set_source_files_properties(${QUILLET_RC} PROPERTIES OBJECT_DEPENDS ${QUILLET_ICO})

configure_file(data/windows/quillet.wxs.in ${CMAKE_CURRENT_BINARY_DIR}/data/quillet.wxs @ONLY)
