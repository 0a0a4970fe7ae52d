# The rooms check (sim/check_rooms.cmake) on small trees, each with one fault, against the real
# rooms table: it must refuse each with a message that names the file and the fault, and pass a
# tree without one.
#   cmake -DCHECK=sim/check_rooms.cmake -DROOMS=sim/rooms.cmake -DWORK=DIR -P rooms_check_test.cmake
cmake_minimum_required(VERSION 3.25)

# One case a row: name | file written into the tree | its include | what the message must say
# (empty: the tree passes); an include may carry lines after it (\n). Every tree also holds a
# clean text room and run room.
set(cases
    "clean|run/extra.cpp|sim/scene/scene.h|"
    "upward include|text/bad.cpp|sim/run/run.h|text/bad.cpp includes sim/run/run.h: text may not use run"
    "side door past the face|run/bad.cpp|sim/scene/scene_plan.h|from run, include the face of scene"
    "outside part not listed|text/bad.h|host/stand_in.h|text/bad.h includes host/stand_in.h: text may not use host"
    "file in no room|loose.cpp|sim/text/text.h|loose.cpp is in no room"
    "folder that is no room|extra/bad.cpp|sim/text/text.h|sim/extra is not a room"
    "include of a loose header|run/bad.cpp|sim/loose.h|run/bad.cpp includes sim/loose.h, which is in no room"
    "platform test outside the platform room|run/bad.cpp|sim/text/text.h\"\n#ifdef _WIN32\n#endif\n//\"|run/bad.cpp asks for _WIN32"
    "platform test inside the platform room|platform/seam.cpp|sim/text/text.h\"\n#ifdef _WIN32\n#endif\n//\"|")

set(failures "")
set(n 0)
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 include)
  list(LENGTH fields count)
  set(expected "")
  if(count GREATER 3)
    list(GET fields 3 expected)
  endif()
  math(EXPR n "${n} + 1")
  set(tree ${WORK}/case-${n})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/text/text.h "#include <string>\n")
  file(WRITE ${tree}/run/run.h "#include \"sim/text/text.h\"\n#include \"host/stand_in.h\"\n")
  file(WRITE ${tree}/${file} "// ${name}\n#include \"${include}\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSIM_DIR=${tree} -DROOMS=${ROOMS} -P ${CHECK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "")
    if(NOT status EQUAL 0)
      list(APPEND failures "${name}: refused a sound tree: ${err}")
    endif()
  elseif(status EQUAL 0)
    list(APPEND failures "${name}: passed a tree it must refuse")
  else()
    string(FIND "${err}" "${expected}" at)
    if(at EQUAL -1)
      list(APPEND failures "${name}: the message does not say \"${expected}\": ${err}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "${n} cases as expected")
