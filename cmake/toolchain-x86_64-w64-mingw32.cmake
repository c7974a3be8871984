# Cross-compiles for Windows with MinGW-w64 (the POSIX thread model, whose libstdc++ has std::thread).
# The libraries Debian does not ship for MinGW are built by scripts/windows-deps into HALVERN_MINGW_PREFIX.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
