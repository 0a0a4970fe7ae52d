set(VARIANT_SOURCES
  ${CMAKE_SOURCE_DIR}/variants/durro/slot_map.cpp
  ${CMAKE_SOURCE_DIR}/variants/durro/gear.cpp
  ${CMAKE_SOURCE_DIR}/variants/durro/wing.cpp
  ${CMAKE_SOURCE_DIR}/variants/durro/lights.cpp
  ${CMAKE_SOURCE_DIR}/variants/durro/movement.cpp
  ${CMAKE_SOURCE_DIR}/variants/durro/sequences.cpp
)
