set(GEAR_SOURCES
  ${CMAKE_SOURCE_DIR}/gear/wheels.cpp
)
