set(WING_SOURCES
  ${CMAKE_SOURCE_DIR}/wing/setup.cpp
  ${CMAKE_SOURCE_DIR}/wing/two_way.cpp
)
