# qv_library(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [PCH <prefix>])
#
# One library per folder under src/: every *.cpp of src/<name> and its
# sub-folders that is not a *_test.cpp goes into the static library qv_<name>;
# every *_test.cpp goes into the GoogleTest binary <name>_tests, registered with
# CTest by qv_register_tests, but for the heavy ones, which go into
# <name>_heavy_tests (qv_split_heavy). Both compile with the precompiled headers of
# the groups lib and test (cmake/compile_time.cmake), or <prefix>_lib and
# <prefix>_test when PCH <prefix> is given.

# Heavy tests: the ones that load the machine on purpose (floods of
# connections, bodies of hundreds of MiB, address-space limits, the real
# programs under Xvfb, fixtures of 100,000 vouchers). A test source is heavy
# when its name ends in _heavy_test.cpp or _xvfb_test.cpp; nothing else marks
# it. The heavy sources of a library go into a binary of their own,
# <name>_heavy_tests (with the library's *_fixture_test.cpp, which hold
# shared test code and no tests), whose tests hold the lock qv_heavy and two
# processors: under ctest -j no two heavy tests run at once, in the normal
# build and in the sanitizer build alike.
set(qv_heavy_test_pattern "(_heavy|_xvfb)_test\\.cpp$")

# qv_split_heavy(<sources-var> <light-out> <heavy-out>): the test sources of
# <sources-var> as the light binary's and the heavy binary's (empty when no
# source is heavy).
function(qv_split_heavy sources_var light_out heavy_out)
  set(light "")
  set(heavy "")
  set(shared "")
  foreach(source IN LISTS ${sources_var})
    get_filename_component(file "${source}" NAME)
    if(file MATCHES "${qv_heavy_test_pattern}")
      list(APPEND heavy "${source}")
    else()
      list(APPEND light "${source}")
      if(file MATCHES "_fixture_test\\.cpp$")
        list(APPEND shared "${source}")
      endif()
    endif()
  endforeach()
  if(heavy)
    list(APPEND heavy ${shared})
  endif()
  set(${light_out} "${light}" PARENT_SCOPE)
  set(${heavy_out} "${heavy}" PARENT_SCOPE)
endfunction()

# qv_register_tests(<target> [HEAVY]): a GoogleTest binary in CTest, with
# TZ=UTC. In the normal build test by test, each in a process of its own,
# the tests' own code compiled unoptimised (the libraries they test keep -O2;
# -O1 made the test code a tenth slower to compile and -O2 a third, and the
# tests ran no faster for either); in the sanitizer build the binary runs
# whole, once, since starting a sanitized process costs more than most of its
# tests; so too in the ThreadSanitizer build. HEAVY: the binary's tests hold the
# lock qv_heavy and two processors.
function(qv_register_tests target)
  cmake_parse_arguments(ARG "HEAVY" "" "" ${ARGN})
  set(properties ENVIRONMENT "TZ=UTC")
  if(ARG_HEAVY)
    list(APPEND properties RESOURCE_LOCK qv_heavy PROCESSORS 2)
  endif()
  if(QV_SANITIZE OR QV_SANITIZE_THREAD)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ${properties})
  else()
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O0>)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ${properties})
  endif()
endfunction()

# qv_thread_tests_only(<sources-var>): in the ThreadSanitizer build, only the
# sources of <sources-var> that are listed in qv_thread_tests (CMakeLists.txt);
# in any other build all of them.
function(qv_thread_tests_only sources_var)
  if(NOT QV_SANITIZE_THREAD)
    return()
  endif()
  set(kept "")
  foreach(source IN LISTS ${sources_var})
    get_filename_component(path "${source}" ABSOLUTE)
    if(path IN_LIST qv_thread_tests)
      list(APPEND kept "${source}")
    endif()
  endforeach()
  set(${sources_var} "${kept}" PARENT_SCOPE)
endfunction()

# Each library's test binaries: <name>_tests and, when it has heavy tests,
# <name>_heavy_tests (qv_library).
function(qv_test_targets name out)
  set(targets "")
  foreach(t IN ITEMS ${name}_tests ${name}_heavy_tests)
    if(TARGET ${t})
      list(APPEND targets ${t})
    endif()
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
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

  qv_thread_tests_only(test_sources)
  qv_split_heavy(test_sources light_sources heavy_sources)
  if(light_sources)
    add_executable(${name}_tests ${light_sources})
    target_link_libraries(${name}_tests PRIVATE qv_${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
    add_dependencies(qv_tests ${name}_tests)
    qv_register_tests(${name}_tests)
    qv_fast_compile(${name}_tests ${ARG_PCH}test)
  endif()
  if(heavy_sources)
    add_executable(${name}_heavy_tests ${heavy_sources})
    target_link_libraries(${name}_heavy_tests PRIVATE qv_${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
    add_dependencies(qv_tests ${name}_heavy_tests)
    qv_register_tests(${name}_heavy_tests HEAVY)
    qv_fast_compile(${name}_heavy_tests ${ARG_PCH}test)
  endif()
endfunction()
