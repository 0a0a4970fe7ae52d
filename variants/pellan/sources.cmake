set(VARIANT_SOURCES
  ${CMAKE_SOURCE_DIR}/variants/pellan/slot_map.cpp
  ${CMAKE_SOURCE_DIR}/variants/pellan/gear.cpp
  ${CMAKE_SOURCE_DIR}/variants/pellan/wing.cpp
  ${CMAKE_SOURCE_DIR}/variants/pellan/lights.cpp
  ${CMAKE_SOURCE_DIR}/variants/pellan/movement.cpp
  ${CMAKE_SOURCE_DIR}/variants/pellan/sequences.cpp
)
