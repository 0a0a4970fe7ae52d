set(WING_SOURCES
  ${CMAKE_SOURCE_DIR}/wing/setup.cpp
  ${CMAKE_SOURCE_DIR}/wing/settings.cpp
  ${CMAKE_SOURCE_DIR}/wing/spoilers.cpp
  ${CMAKE_SOURCE_DIR}/wing/flaps.cpp
  ${CMAKE_SOURCE_DIR}/wing/slats.cpp
  ${CMAKE_SOURCE_DIR}/wing/fans.cpp
)
