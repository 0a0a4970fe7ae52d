set(GEAR_SOURCES
  ${CMAKE_SOURCE_DIR}/gear/body.cpp
  ${CMAKE_SOURCE_DIR}/gear/landing_gear.cpp
  ${CMAKE_SOURCE_DIR}/gear/wheels.cpp
)
