set(WING_SOURCES
  ${CMAKE_SOURCE_DIR}/wing/setup.cpp
)
