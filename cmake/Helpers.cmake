# halvern_library(NAME SOURCES... [PUBLIC targets...] [PRIVATE targets...]): a static library whose headers
# are included by path from the project root ("archive/grf/grf_archive.hpp", "src/config/..."). PUBLIC
# names what its headers expose to those who include them, PRIVATE what only its own sources use.
function(halvern_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if("DEPS" IN_LIST ARG_SOURCES)
    message(FATAL_ERROR "halvern_library(${name}): name its dependencies as PUBLIC or PRIVATE, not DEPS")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# halvern_test(NAME SOURCES... [DEPS targets...] [SERIAL] [ON_DISPLAY] [LABELS labels...]): a GoogleTest
# executable registered with CTest. SERIAL tests run while no other test runs (for tests that take
# machine-wide resources such as the update lock). ON_DISPLAY registers the executable as one test run on a
# virtual display of its own (Xvfb), so that every case shares that display; the Windows build runs its
# whole suite on one display instead, and registers each executable as one test. LABELS are CTest labels, such as `not_under_wine` for tests that the
# Windows build cannot pass under Wine (they need a real WebView2 runtime).
function(halvern_test name)
  cmake_parse_arguments(ARG "SERIAL;ON_DISPLAY" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  if(WIN32)
    # One test per executable under Wine: listing the cases would start Wine once more per executable at
    # build time, and the list comes with Windows line endings.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 1200 RUN_SERIAL ${serial} LABELS "${ARG_LABELS}")
  elseif(ARG_ON_DISPLAY)
    add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT 1200 RUN_SERIAL ${serial} LABELS "${ARG_LABELS}")
  elseif(ARG_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 RUN_SERIAL ${serial} LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 RUN_SERIAL ${serial})
  endif()
endfunction()
