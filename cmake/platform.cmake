# Platform settings shared by every target.
if(WIN32)
  # i686: SSE arithmetic instead of x87 excess precision; link the runtime in statically so
  # that products import only system DLLs.
  add_compile_options(-msse2 -mfpmath=sse)
  # Version resources of the DLLs.
  enable_language(RC)
  add_link_options(-static -static-libgcc -static-libstdc++)
else()
  set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
  set(CMAKE_BUILD_RPATH "$ORIGIN")
endif()
