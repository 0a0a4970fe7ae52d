set(LIGHTS_SOURCES
  ${CMAKE_SOURCE_DIR}/lights/lamp_values.cpp
  ${CMAKE_SOURCE_DIR}/lights/setup.cpp
  ${CMAKE_SOURCE_DIR}/lights/beacons.cpp
  ${CMAKE_SOURCE_DIR}/lights/landing_lights.cpp
  ${CMAKE_SOURCE_DIR}/lights/switched_lights.cpp
  ${CMAKE_SOURCE_DIR}/lights/illumination.cpp
)
