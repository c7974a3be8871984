# Every dependency comes from Debian's packages (see scripts/setup).
find_package(Threads REQUIRED)
if(WIN32)
  # Debian's MinGW zlib ships a DLL too; the Windows executables link everything statically.
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
# libdeflate inflates and checksums whole buffers several times faster than zlib; Debian ships no CMake
# package for it.
find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
find_library(LIBDEFLATE_LIBRARY deflate REQUIRED)
add_library(libdeflate::libdeflate UNKNOWN IMPORTED)
set_target_properties(libdeflate::libdeflate PROPERTIES
  IMPORTED_LOCATION ${LIBDEFLATE_LIBRARY} INTERFACE_INCLUDE_DIRECTORIES ${LIBDEFLATE_INCLUDE_DIR})
find_package(yaml-cpp REQUIRED)
find_package(CURL REQUIRED)
if(HALVERN_TESTS)
  find_package(GTest REQUIRED)
endif()
if(WIN32)
  # Cross-built by scripts/windows-deps; the header-only libraries come from Debian's packages.
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsDependencies.cmake)
  return()
endif()
find_package(nlohmann_json REQUIRED)
find_package(CLI11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(tl-expected REQUIRED)
find_package(PkgConfig REQUIRED)
# SHA-256 (src/crypto): OpenSSL's libcrypto, which libcurl links on Debian anyway.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
# Base64 and Ed25519 signatures (src/crypto).
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)
add_library(sodium::sodium ALIAS PkgConfig::SODIUM)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
if(HALVERN_TESTS OR HALVERN_BENCH)
  find_package(httplib QUIET)
  if(NOT httplib_FOUND)
    # Debian ships cpp-httplib as a compiled library described by pkg-config only.
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
    add_library(httplib::httplib ALIAS PkgConfig::HTTPLIB)
  endif()
endif()
if(HALVERN_BENCH)
  find_package(benchmark REQUIRED)
endif()
