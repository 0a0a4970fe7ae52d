set(LIGHTS_SOURCES
  ${CMAKE_SOURCE_DIR}/lights/light_levels.cpp
  ${CMAKE_SOURCE_DIR}/lights/setup.cpp
  ${CMAKE_SOURCE_DIR}/lights/illumination.cpp
)
