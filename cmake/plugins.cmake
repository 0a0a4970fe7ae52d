# The two deliverables: one body of shared code, one variant folder each.
include(${CMAKE_SOURCE_DIR}/core/sources.cmake)
include(${CMAKE_SOURCE_DIR}/wing/sources.cmake)
include(${CMAKE_SOURCE_DIR}/gear/sources.cmake)
include(${CMAKE_SOURCE_DIR}/lights/sources.cmake)
include(${CMAKE_SOURCE_DIR}/movement/sources.cmake)
include(${CMAKE_SOURCE_DIR}/sequences/sources.cmake)

# Sine, cosine, arc cosine and square root, the same code on every build (core/maths.h).
include(${CMAKE_SOURCE_DIR}/core/maths/maths.cmake)

# Shared code, compiled once; it reads the variant's tables through extern symbols.
add_library(plugin_common OBJECT ${CORE_SOURCES} ${WING_SOURCES} ${GEAR_SOURCES}
            ${LIGHTS_SOURCES} ${MOVEMENT_SOURCES} ${SEQUENCES_SOURCES})
target_include_directories(plugin_common PUBLIC ${CMAKE_SOURCE_DIR})
set_target_properties(plugin_common PROPERTIES CXX_VISIBILITY_PRESET hidden
                      VISIBILITY_INLINES_HIDDEN ON)

# Debugging information kept apart from the shipped files (cmake/deliverable_files.cmake).
include(${CMAKE_SOURCE_DIR}/cmake/deliverable_files.cmake)
add_deliverable_debug_info(plugin_common krta_maths)

# add_deliverable(NAME VERSION): the plug-in NAME built from the shared code and variants/NAME.
function(add_deliverable name version)
  include(${CMAKE_SOURCE_DIR}/variants/${name}/sources.cmake)
  add_library(${name} SHARED $<TARGET_OBJECTS:plugin_common> ${VARIANT_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE krta krta_maths)
  if(NOT WIN32)
    # A plug-in must resolve everything at link time, as a DLL does.
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    include(${CMAKE_SOURCE_DIR}/cmake/windows_plugin.cmake)
    configure_windows_plugin(${name} ${version})
  endif()
  add_deliverable_debug_info(${name})
  split_deliverable_debug_info(${name})
  set_property(GLOBAL APPEND PROPERTY KRTA_DELIVERABLES "${name} ${version} $<TARGET_FILE:${name}>")
endfunction()

add_deliverable(pellan 1.0.0.6)
add_deliverable(durro 1.0.0.2)

# deliverables.txt: a line per deliverable, "NAME VERSION FILE", and one "project VERSION" line,
# for scripts/release.sh.
get_property(krta_deliverables GLOBAL PROPERTY KRTA_DELIVERABLES)
list(JOIN krta_deliverables "\n" krta_deliverables)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/deliverables.txt
     CONTENT "project ${PROJECT_VERSION}\n${krta_deliverables}\n")
