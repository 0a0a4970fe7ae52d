# Holds the simulator's sources to the rooms table (sim/rooms.cmake): every source sits in a
# room's folder; a room uses only rooms below it and the outside parts it lists; from another
# room, a file includes only that room's face header (sim/ROOM/ROOM.h); only the platform room
# asks which platform it is built for.
#   cmake -DSIM_DIR=sim [-DROOMS=sim/rooms.cmake] -P check_rooms.cmake
# Ends with an error that lists every file and include that breaks the table.
cmake_minimum_required(VERSION 3.25)
if(NOT SIM_DIR)
  message(FATAL_ERROR "usage: cmake -DSIM_DIR=DIR [-DROOMS=TABLE] -P check_rooms.cmake")
endif()
if(NOT ROOMS)
  set(ROOMS ${SIM_DIR}/rooms.cmake)
endif()
include(${ROOMS})

# The project's parts outside sim/ a room may list, and the data folders that hold no sources.
set(outside_parts host core)
set(data_folders scenarios models)
set(problems "")

# The table itself: each room uses only rooms below it, or outside parts.
set(below "")
foreach(room IN LISTS KRTA_SIM_ROOMS)
  foreach(use IN LISTS KRTA_SIM_USES_${room})
    if(NOT use IN_LIST below AND NOT use IN_LIST outside_parts)
      list(APPEND problems "the table lets ${room} use ${use}, which is not a room below it")
    endif()
  endforeach()
  list(APPEND below ${room})
endforeach()

# Sources outside every room.
file(GLOB loose RELATIVE ${SIM_DIR} ${SIM_DIR}/*.h ${SIM_DIR}/*.cpp)
foreach(file IN LISTS loose)
  list(APPEND problems "${file} is in no room: move it into the folder of the room it belongs to")
endforeach()
file(GLOB folders RELATIVE ${SIM_DIR} ${SIM_DIR}/*)
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY ${SIM_DIR}/${folder} AND NOT folder IN_LIST KRTA_SIM_ROOMS
     AND NOT folder IN_LIST data_folders)
    list(APPEND problems "sim/${folder} is not a room of sim/rooms.cmake")
  endif()
endforeach()

# Every include of every room's files.
foreach(room IN LISTS KRTA_SIM_ROOMS)
  file(GLOB_RECURSE sources RELATIVE ${SIM_DIR} ${SIM_DIR}/${room}/*.h ${SIM_DIR}/${room}/*.cpp)
  foreach(file IN LISTS sources)
    if(NOT room STREQUAL KRTA_SIM_PLATFORM_ROOM)
      file(STRINGS ${SIM_DIR}/${file} platform_tests REGEX "_WIN32")
      if(platform_tests)
        list(APPEND problems
             "${file} asks for _WIN32: what differs by platform belongs in ${KRTA_SIM_PLATFORM_ROOM}")
      endif()
    endif()
    file(STRINGS ${SIM_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" path "${line}")
      string(REGEX MATCH "^[^/]+" part "${path}")
      if(part STREQUAL "sim")
        string(REGEX REPLACE "^sim/([^/]+)/.*$" "\\1" other "${path}")
        if(other STREQUAL path)
          list(APPEND problems "${file} includes ${path}, which is in no room")
        elseif(other STREQUAL room)
          # The room's own headers.
        elseif(NOT other IN_LIST KRTA_SIM_USES_${room})
          list(APPEND problems "${file} includes ${path}: ${room} may not use ${other}")
        elseif(NOT path STREQUAL "sim/${other}/${other}.h")
          list(APPEND problems
               "${file} includes ${path}: from ${room}, include the face of ${other} (sim/${other}/${other}.h)")
        endif()
      elseif(part IN_LIST outside_parts AND NOT part IN_LIST KRTA_SIM_USES_${room})
        list(APPEND problems "${file} includes ${path}: ${room} may not use ${part}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "the simulator's rooms are not stacked one way (docs/architecture.md):\n  ${text}")
endif()
message(STATUS "the simulator's rooms are stacked one way")
