set(CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/core/action_table.cpp
  ${CMAKE_SOURCE_DIR}/core/dispatch.cpp
  ${CMAKE_SOURCE_DIR}/core/clock.cpp
  ${CMAKE_SOURCE_DIR}/core/reset.cpp
  ${CMAKE_SOURCE_DIR}/core/geometry.cpp
  ${CMAKE_SOURCE_DIR}/core/properties.cpp
  ${CMAKE_SOURCE_DIR}/core/two_way.cpp
)
if(WIN32)
  list(APPEND CORE_SOURCES ${CMAKE_SOURCE_DIR}/core/platform_win32.cpp)
else()
  list(APPEND CORE_SOURCES ${CMAKE_SOURCE_DIR}/core/platform_posix.cpp)
endif()
