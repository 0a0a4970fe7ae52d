# Platform settings shared by every target.

# Products independent of the folders they are built in: the source and build folders are
# written as "." and "build" into debugging information and expanded macros (__FILE__). The
# build folder's mapping comes last, so that it wins where the build folder lies inside the
# source folder.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)

if(WIN32)
  # i686: SSE arithmetic instead of x87 excess precision; link the runtime in statically so
  # that products import only system DLLs.
  add_compile_options(-msse2 -mfpmath=sse)
  # Version resources of the DLLs.
  enable_language(RC)
  add_link_options(-static -static-libgcc -static-libstdc++)
  # No time of the build in a PE header (file header, export and resource directories).
  add_link_options(-Wl,--no-insert-timestamp)
else()
  set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
  set(CMAKE_BUILD_RPATH "$ORIGIN")
endif()
