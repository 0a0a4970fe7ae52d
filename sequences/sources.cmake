set(SEQUENCES_SOURCES
  ${CMAKE_SOURCE_DIR}/sequences/sequences.cpp
)
