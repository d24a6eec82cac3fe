# SPDX-License-Identifier: GPL-3.0-or-later
# Run as `cmake -DQUILLET_SOURCE_DIR=... -DSTAMP=... -P check_rooms.cmake`: fails, naming each
# file and include, when a room's file includes a header of a room above it (the order is in
# rooms.cmake); touches STAMP when every include goes down.
cmake_policy(VERSION 3.20)
set(rooms platform format theme text document search ui app)
set(chief_header app/quillet_app.h)
set(rooms_with_the_window document search ui app)

# The room a path inside the source tree belongs to, or "" when it is in none.
function(room_of path out)
    if(path MATCHES "^document/text/")
        set(${out} text PARENT_SCOPE)
    elseif(path MATCHES "^document/format/")
        set(${out} format PARENT_SCOPE)
    elseif(path MATCHES "^(platform|theme|document|search|ui|app)/")
        set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

file(GLOB_RECURSE files RELATIVE ${QUILLET_SOURCE_DIR}
     ${QUILLET_SOURCE_DIR}/platform/* ${QUILLET_SOURCE_DIR}/theme/*
     ${QUILLET_SOURCE_DIR}/document/* ${QUILLET_SOURCE_DIR}/search/* ${QUILLET_SOURCE_DIR}/ui/*
     ${QUILLET_SOURCE_DIR}/app/*)
set(faults)
foreach(file ${files})
    room_of(${file} room)
    list(FIND rooms ${room} room_index)
    file(STRINGS ${QUILLET_SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
        room_of(${header} header_room)
        if(header_room STREQUAL "")
            continue()
        endif()
        list(FIND rooms ${header_room} header_index)
        if(header STREQUAL chief_header AND room IN_LIST rooms_with_the_window)
            continue()
        endif()
        if(header_index GREATER room_index)
            list(APPEND faults "  ${file} (${room}) includes ${header} (${header_room})")
        endif()
    endforeach()
endforeach()
if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "Includes that go up the rooms (${rooms}, lowest first):\n${text}")
endif()
file(TOUCH ${STAMP})
