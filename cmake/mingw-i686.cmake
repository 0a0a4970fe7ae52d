# Toolchain for the Windows deliverables: 32-bit Windows (i686), cross-built with Debian's
# mingw-w64. The -posix compilers are used because the thread support that GoogleTest and
# the C++ runtime need comes only with them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KRTA_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KRTA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KRTA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KRTA_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${KRTA_MINGW_TRIPLET}-objdump CACHE FILEPATH "objdump for PE files")
set(CMAKE_OBJCOPY ${KRTA_MINGW_TRIPLET}-objcopy CACHE FILEPATH "objcopy for PE files")

# Headers and libraries come from the mingw-w64 sysroot only; programs run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KRTA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
