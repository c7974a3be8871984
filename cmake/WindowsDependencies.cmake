# The MinGW build's libraries: static, from HALVERN_MINGW_PREFIX (scripts/windows-deps), where the
# header-only libraries are linked in from Debian's packages without the build machine's other headers.
set(HALVERN_MINGW_INCLUDE ${HALVERN_MINGW_PREFIX}/include)
if(NOT EXISTS ${HALVERN_MINGW_INCLUDE}/nlohmann)
  message(FATAL_ERROR "No Windows libraries in ${HALVERN_MINGW_PREFIX}: run scripts/windows-deps")
endif()

# header_only_library(NAME ALIAS [DEFINITIONS...])
function(header_only_library name alias)
  add_library(${name} INTERFACE)
  target_include_directories(${name} SYSTEM INTERFACE ${HALVERN_MINGW_INCLUDE})
  target_compile_definitions(${name} INTERFACE ${ARGN})
  add_library(${alias} ALIAS ${name})
endfunction()

header_only_library(halvern_nlohmann_json nlohmann_json::nlohmann_json)
header_only_library(halvern_cli11 CLI11::CLI11)
header_only_library(halvern_tl_expected tl::expected)
header_only_library(halvern_fmt fmt::fmt FMT_HEADER_ONLY)
# Wide file names: the log file's folder may have any name.
header_only_library(halvern_spdlog spdlog::spdlog SPDLOG_FMT_EXTERNAL SPDLOG_WCHAR_FILENAMES)
target_link_libraries(halvern_spdlog INTERFACE fmt::fmt)

find_path(SODIUM_INCLUDE_DIR sodium.h REQUIRED)
find_library(SODIUM_LIBRARY NAMES libsodium.a sodium REQUIRED)
add_library(sodium::sodium STATIC IMPORTED)
set_target_properties(sodium::sodium PROPERTIES
  IMPORTED_LOCATION ${SODIUM_LIBRARY} INTERFACE_INCLUDE_DIRECTORIES ${SODIUM_INCLUDE_DIR}
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC INTERFACE_LINK_LIBRARIES advapi32)

if(HALVERN_TESTS OR HALVERN_BENCH)
  # cpp-httplib's single header, as its source package has it.
  header_only_library(halvern_httplib httplib::httplib)
  target_link_libraries(halvern_httplib INTERFACE ws2_32)
endif()
