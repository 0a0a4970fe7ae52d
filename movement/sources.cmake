set(MOVEMENT_SOURCES
  ${CMAKE_SOURCE_DIR}/movement/setup.cpp
)
