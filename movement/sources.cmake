set(MOVEMENT_SOURCES
  ${CMAKE_SOURCE_DIR}/movement/setup.cpp
  ${CMAKE_SOURCE_DIR}/movement/path_step.cpp
  ${CMAKE_SOURCE_DIR}/movement/path_run.cpp
  ${CMAKE_SOURCE_DIR}/movement/landing_run.cpp
)
