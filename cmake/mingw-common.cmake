# Shared by the MinGW-w64 toolchain files, which set CMAKE_SYSTEM_PROCESSOR first.
set(HALVERN_MINGW_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${HALVERN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HALVERN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HALVERN_MINGW_TRIPLE}-windres)

if(NOT DEFINED HALVERN_MINGW_PREFIX)
  if(DEFINED ENV{HALVERN_MINGW_PREFIX})
    set(HALVERN_MINGW_PREFIX $ENV{HALVERN_MINGW_PREFIX}/${HALVERN_MINGW_TRIPLE})
  else()
    set(HALVERN_MINGW_PREFIX /opt/halvern-mingw/${HALVERN_MINGW_TRIPLE})
  endif()
endif()
# Try-compiles see the prefix as well.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HALVERN_MINGW_PREFIX)

# Libraries and headers come from the MinGW sysroot and the prefix only, never from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${HALVERN_MINGW_TRIPLE} ${HALVERN_MINGW_PREFIX})
set(CMAKE_PREFIX_PATH ${HALVERN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${HALVERN_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Windows 7 is the oldest system supported, for the libraries as well; newer calls are looked up at run time.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")
# One executable with no MinGW runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
