# SPDX-License-Identifier: GPL-3.0-or-later
# How Quillet meets the desktop: one application id for the desktop entry, the metainfo, the
# icon and the running window, the window icon, and where `cmake --install` puts each file.
include(GNUInstallDirs)

set(QUILLET_APP_ID org.quillet.Quillet)
set(QUILLET_WM_CLASS quillet)
set(QUILLET_HOMEPAGE "https://quillet.org" CACHE STRING
    "Quillet's home page, which also serves the screenshots the metainfo names")
set(QUILLET_RELEASE_DATE 2026-12-21)
# Who publishes Quillet, as the Debian package and the Windows installer and program name it.
set(QUILLET_VENDOR "Quillet developers")

target_compile_definitions(quillet_app PUBLIC QUILLET_APP_ID="${QUILLET_APP_ID}"
                                               QUILLET_WM_CLASS="${QUILLET_WM_CLASS}")

# scripts/render_icons.sh draws these from data/quillet.svg; their names give their sizes.
file(GLOB QUILLET_ICON_PNGS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/icons/*x*.png)
qt_add_resources(quillet_app quillet_icons PREFIX /icons
                 BASE ${CMAKE_CURRENT_SOURCE_DIR}/data/icons FILES ${QUILLET_ICON_PNGS})

set(QUILLET_DESKTOP_FILE ${CMAKE_CURRENT_BINARY_DIR}/data/${QUILLET_APP_ID}.desktop)
set(QUILLET_METAINFO_FILE ${CMAKE_CURRENT_BINARY_DIR}/data/${QUILLET_APP_ID}.metainfo.xml)
configure_file(data/quillet.desktop.in ${QUILLET_DESKTOP_FILE} @ONLY)
configure_file(data/quillet.metainfo.xml.in ${QUILLET_METAINFO_FILE} @ONLY)

install(TARGETS quillet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUILLET_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUILLET_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
set(QUILLET_ICON_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES data/quillet.svg DESTINATION ${QUILLET_ICON_DIR}/scalable/apps
        RENAME ${QUILLET_APP_ID}.svg)
foreach(png ${QUILLET_ICON_PNGS})
    get_filename_component(size ${png} NAME_WE)
    install(FILES ${png} DESTINATION ${QUILLET_ICON_DIR}/${size}/apps RENAME ${QUILLET_APP_ID}.png)
endforeach()
install(FILES LICENSE README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Scintilla is linked in, and its licence asks for its notice to travel with the program.
install(FILES "${scintilla_dir}/License.txt" DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME LICENSE.Scintilla)
