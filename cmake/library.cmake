# qv_library(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [PCH <prefix>])
#
# One library per folder under src/: every *.cpp of src/<name> and its
# sub-folders that is not a *_test.cpp goes into the static library qv_<name>;
# every *_test.cpp goes into the GoogleTest binary <name>_tests, registered with
# CTest by qv_register_tests. Both compile with the precompiled headers of
# the groups lib and test (cmake/compile_time.cmake), or <prefix>_lib and
# <prefix>_test when PCH <prefix> is given.

# qv_register_tests(<target>): a GoogleTest binary in CTest, with TZ=UTC. In
# the normal build test by test, each in a process of its own, the tests' own
# code compiled unoptimised (the libraries they test keep -O2; -O1 made the
# test code a tenth slower to compile and -O2 a third, and the tests ran no
# faster for either); in the sanitizer build the binary runs whole, once,
# since starting a sanitized process costs more than most of its tests.
function(qv_register_tests target)
  if(QV_SANITIZE)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "TZ=UTC")
  else()
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O0>)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "TZ=UTC")
  endif()
endfunction()

function(qv_library name)
  cmake_parse_arguments(ARG "" "PCH" "DEPS;TEST_DEPS" ${ARGN})
  if(ARG_PCH)
    string(APPEND ARG_PCH _)
  endif()
  set(dir "${CMAKE_SOURCE_DIR}/src/${name}")
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  set(lib_sources ${all_sources})
  if(test_sources)
    list(REMOVE_ITEM lib_sources ${test_sources})
  endif()

  if(lib_sources)
    add_library(qv_${name} STATIC ${lib_sources})
    target_include_directories(qv_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(qv_${name} PUBLIC ${ARG_DEPS})
    qv_fast_compile(qv_${name} ${ARG_PCH}lib)
  else()
    # Headers only (so far).
    add_library(qv_${name} INTERFACE)
    target_include_directories(qv_${name} INTERFACE "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(qv_${name} INTERFACE ${ARG_DEPS})
  endif()

  if(test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE qv_${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
    add_dependencies(qv_tests ${name}_tests)
    qv_register_tests(${name}_tests)
    qv_fast_compile(${name}_tests ${ARG_PCH}test)
  endif()
endfunction()
