# One precompiled header for every library and one for every test program,
# each compiled once and reused (compiling it per target was a quarter of
# the build). A target whose flags differ from the holder's would not reuse
# it, so every module is built with the same flags.
file(WRITE ${CMAKE_BINARY_DIR}/pch_holder.cpp "")
add_library(qs_pch STATIC ${CMAKE_BINARY_DIR}/pch_holder.cpp)
target_link_libraries(qs_pch PUBLIC nlohmann_json::nlohmann_json)
target_precompile_headers(qs_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.h)
add_library(qs_test_pch STATIC ${CMAKE_BINARY_DIR}/pch_holder.cpp)
target_link_libraries(qs_test_pch PUBLIC nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
target_precompile_headers(qs_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.h ${CMAKE_SOURCE_DIR}/cmake/test_pch.h)
# Test programs are compiled without optimisation: the code under test lives
# in the optimised module libraries, and optimising the test code itself
# cost about 40% of its compile time for nothing.
set(QS_TEST_COMPILE_OPTIONS -O0)
target_compile_options(qs_test_pch PRIVATE ${QS_TEST_COMPILE_OPTIONS})

set(QS_UNITY_BATCH 8 CACHE STRING "Source files per unity unit of a module (0: the whole module)")

# qs_module(<name> [DEPS <targets>...])
#   Builds src/<name>/*.cpp as the static library qs_<name>.
#   DEPS lists other modules (by short name, e.g. base) or imported targets.
function(qs_module name)
  cmake_parse_arguments(M "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(qs_${name} STATIC ${srcs})
  target_include_directories(qs_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  qs_resolve_deps(pub ${M_DEPS})
  qs_resolve_deps(priv ${M_PRIVATE_DEPS})
  target_link_libraries(qs_${name} PUBLIC ${pub} PRIVATE ${priv})
  target_link_libraries(qs_${name} PUBLIC nlohmann_json::nlohmann_json)
  target_precompile_headers(qs_${name} REUSE_FROM qs_pch)
  # A module's files compiled a few at a time in one unit share the JSON
  # and registry template work they would each repeat.
  set_target_properties(qs_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QS_UNITY_BATCH})
endfunction()

# qs_test(<name> [DEPS <targets>...])
#   Builds tests/<name>/*.cpp into the test program test_<name>, registered
#   with CTest test by test.
function(qs_test name)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${srcs})
  qs_resolve_deps(deps ${T_DEPS})
  target_link_libraries(test_${name} PRIVATE ${deps} qs_test_support GTest::gtest GTest::gmock)
  target_compile_options(test_${name} PRIVATE ${QS_TEST_COMPILE_OPTIONS})
  target_precompile_headers(test_${name} REUSE_FROM qs_test_pch)
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QS_UNITY_BATCH})
  # One CTest test per test suite, listed when the program is linked.
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_suites.cmake)
  add_custom_command(TARGET test_${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXE=$<TARGET_FILE:test_${name}> -D PROGRAM=${name} -D OUT=${suites}
            -D WORKDIR=${CMAKE_SOURCE_DIR} -D SOURCE_DIR=${CMAKE_SOURCE_DIR}
            -P ${CMAKE_SOURCE_DIR}/cmake/test_suites.cmake
    BYPRODUCTS ${suites}
    VERBATIM)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_include.cmake
       "if(EXISTS [=[${suites}]=])\n  include([=[${suites}]=])\nelse()\n"
       "  add_test([=[${name}:NOT_BUILT]=] [=[test_${name}_NOT_BUILT]=])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_include.cmake)
endfunction()

function(qs_resolve_deps out)
  set(result)
  foreach(d IN LISTS ARGN)
    if(TARGET qs_${d})
      list(APPEND result qs_${d})
    elseif(d MATCHES "::" OR TARGET ${d})
      list(APPEND result ${d})
    else()
      # A module declared later in the glob order: name it now, CMake
      # resolves the target at generation time.
      list(APPEND result qs_${d})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

include(GoogleTest)
