# krta_maths: the sine, cosine, arc cosine and square root behind core/maths.h, the same code on
# every build. The sine, cosine and arc cosine are fdlibm's, compiled from the sources of
# newlib that Debian's newlib-source package ships (scripts/packages.txt); the few files needed
# are taken from its archive into the build tree when the build is configured. They are
# compiled against core/maths/fdlibm.h instead of newlib's own header, so no platform maths
# header or library is involved.
set(KRTA_NEWLIB_ARCHIVE_GLOB /usr/src/newlib/newlib-*.tar.xz)
set(KRTA_FDLIBM_FILES
    math/s_sin.c math/s_cos.c math/k_sin.c math/k_cos.c math/e_rem_pio2.c math/k_rem_pio2.c
    math/e_acos.c math/s_floor.c common/s_scalbn.c)

set(krta_fdlibm_dir ${CMAKE_BINARY_DIR}/fdlibm)
set(krta_fdlibm_sources "")
foreach(file IN LISTS KRTA_FDLIBM_FILES)
  get_filename_component(name ${file} NAME)
  list(APPEND krta_fdlibm_sources ${krta_fdlibm_dir}/src/${name})
endforeach()

file(GLOB krta_newlib_archive ${KRTA_NEWLIB_ARCHIVE_GLOB})
list(SORT krta_newlib_archive)
if(krta_newlib_archive)
  list(GET krta_newlib_archive -1 krta_newlib_archive)
else()
  message(FATAL_ERROR "The newlib sources (${KRTA_NEWLIB_ARCHIVE_GLOB}) are missing: "
                      "scripts/setup.sh installs them (package newlib-source)")
endif()
set(krta_fdlibm_stamp ${krta_fdlibm_dir}/taken-from.txt)
set(krta_fdlibm_taken "")
if(EXISTS ${krta_fdlibm_stamp})
  file(READ ${krta_fdlibm_stamp} krta_fdlibm_taken)
endif()
if(NOT krta_fdlibm_taken STREQUAL krta_newlib_archive)
  message(STATUS "Taking the fdlibm sources from ${krta_newlib_archive}")
  file(REMOVE_RECURSE ${krta_fdlibm_dir})
  set(patterns "")
  foreach(file IN LISTS KRTA_FDLIBM_FILES)
    list(APPEND patterns "*/newlib/libm/${file}")
  endforeach()
  file(ARCHIVE_EXTRACT INPUT ${krta_newlib_archive} DESTINATION ${krta_fdlibm_dir}/archive
       PATTERNS ${patterns})
  foreach(file IN LISTS KRTA_FDLIBM_FILES)
    file(GLOB_RECURSE found ${krta_fdlibm_dir}/archive/*/newlib/libm/${file})
    if(NOT found)
      message(FATAL_ERROR "${file} is not in ${krta_newlib_archive}")
    endif()
    file(COPY ${found} DESTINATION ${krta_fdlibm_dir}/src)
  endforeach()
  file(REMOVE_RECURSE ${krta_fdlibm_dir}/archive)
  file(WRITE ${krta_fdlibm_stamp} "${krta_newlib_archive}")
endif()

add_library(krta_maths STATIC ${krta_fdlibm_sources} ${CMAKE_SOURCE_DIR}/core/maths/sqrt.c)
# fdlibm's "fdlibm.h" resolves to core/maths/fdlibm.h: the copied sources have no header of
# their own beside them.
target_include_directories(krta_maths PRIVATE ${CMAKE_SOURCE_DIR}/core/maths)
target_include_directories(krta_maths INTERFACE ${CMAKE_SOURCE_DIR})
# No errno: the square root is the bare instruction. The sources are newlib's as shipped, so
# their warnings are not ours to fix. They shift negative 32-bit words left (exponent
# arithmetic on the high word of a double), which GCC and Clang define as two's complement;
# the sanitizer build is told so, and checks everything else in them.
target_compile_options(krta_maths PRIVATE -fno-math-errno)
set_source_files_properties(${krta_fdlibm_sources} PROPERTIES
                            COMPILE_OPTIONS "-w;-fno-sanitize=shift-base")
set_target_properties(krta_maths PROPERTIES C_VISIBILITY_PRESET hidden
                      POSITION_INDEPENDENT_CODE ON)
