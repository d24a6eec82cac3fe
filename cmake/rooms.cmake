# SPDX-License-Identifier: GPL-3.0-or-later
# One static library per room. A room's files include only headers of their own room and of
# the rooms below it (the order is in check_rooms.cmake, which fails the build on any other
# include), and the window's declaration in the rooms that define its operations.
set(QUILLET_ROOM_CHECK_STAMP ${CMAKE_BINARY_DIR}/rooms_checked.stamp)

file(GLOB_RECURSE QUILLET_ROOM_FILES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/app/*.h
     ${CMAKE_SOURCE_DIR}/document/*.cpp ${CMAKE_SOURCE_DIR}/document/*.h
     ${CMAKE_SOURCE_DIR}/search/*.cpp ${CMAKE_SOURCE_DIR}/search/*.h
     ${CMAKE_SOURCE_DIR}/ui/*.cpp ${CMAKE_SOURCE_DIR}/ui/*.h
     ${CMAKE_SOURCE_DIR}/theme/*.cpp ${CMAKE_SOURCE_DIR}/theme/*.h
     ${CMAKE_SOURCE_DIR}/platform/*.cpp ${CMAKE_SOURCE_DIR}/platform/*.h)
add_custom_command(
    OUTPUT ${QUILLET_ROOM_CHECK_STAMP}
    COMMAND ${CMAKE_COMMAND} -DQUILLET_SOURCE_DIR=${CMAKE_SOURCE_DIR}
            -DSTAMP=${QUILLET_ROOM_CHECK_STAMP} -P ${CMAKE_SOURCE_DIR}/cmake/check_rooms.cmake
    DEPENDS ${QUILLET_ROOM_FILES} ${CMAKE_SOURCE_DIR}/cmake/check_rooms.cmake
    COMMENT "Checking that every include goes down the rooms"
    VERBATIM)
add_custom_target(quillet_room_check DEPENDS ${QUILLET_ROOM_CHECK_STAMP})

# quillet_room(NAME DIRS folder... [EXCLUDE regex] LINKS target...): the static library
# quillet_NAME of the .cpp and .h files directly in each folder (the other platform's left out),
# linking LINKS publicly.
function(quillet_room name)
    cmake_parse_arguments(ROOM "" "EXCLUDE" "DIRS;LINKS" ${ARGN})
    set(sources)
    foreach(dir ${ROOM_DIRS})
        file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp
             ${CMAKE_SOURCE_DIR}/${dir}/*.h)
        list(APPEND sources ${found})
    endforeach()
    list(FILTER sources EXCLUDE REGEX "_${QUILLET_OTHER_PLATFORM}\\.cpp$")
    if(ROOM_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${ROOM_EXCLUDE}")
    endif()
    add_library(quillet_${name} STATIC ${sources})
    target_include_directories(quillet_${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(quillet_${name} PUBLIC ${ROOM_LINKS})
    quillet_warnings(quillet_${name})
    add_dependencies(quillet_${name} quillet_room_check)
endfunction()
