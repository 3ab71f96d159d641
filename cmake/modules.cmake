# One precompiled header for every library and one for every test program,
# each compiled once and reused (compiling it per target was a quarter of
# the build). A target whose flags differ from the holder's would not reuse
# it, so every module is built with the same flags. The headers hold only
# the standard library, JSON, GoogleTest and GoogleMock, found the same way
# whatever include roots a target sees, so the roots may differ per target.
file(WRITE ${CMAKE_BINARY_DIR}/pch_holder.cpp "")
add_library(qs_pch STATIC ${CMAKE_BINARY_DIR}/pch_holder.cpp)
target_link_libraries(qs_pch PUBLIC nlohmann_json::nlohmann_json)
target_precompile_headers(qs_pch PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pch.h)
add_library(qs_test_pch STATIC ${CMAKE_BINARY_DIR}/pch_holder.cpp)
target_link_libraries(qs_test_pch PUBLIC nlohmann_json::nlohmann_json GTest::gtest GTest::gmock)
target_precompile_headers(qs_test_pch PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pch.h ${CMAKE_CURRENT_LIST_DIR}/test_pch.h)
# Test programs are compiled without optimisation: the code under test lives
# in the optimised module libraries, and optimising the test code itself
# cost about 40% of its compile time for nothing.
set(QS_TEST_COMPILE_OPTIONS -O0)
target_compile_options(qs_test_pch PRIVATE ${QS_TEST_COMPILE_OPTIONS})
set_target_properties(qs_test_pch PROPERTIES CXX_COMPILER_LAUNCHER "${QS_TEST_LAUNCHER}")
# qs_test_pch_for(<target>)
#   Compiles a target of test code with the test programs' flags and their
#   precompiled header.
function(qs_test_pch_for target)
  target_compile_options(${target} PRIVATE ${QS_TEST_COMPILE_OPTIONS})
  target_precompile_headers(${target} REUSE_FROM qs_test_pch)
endfunction()
# clang's precompiled header names its header by the absolute path, which
# ccache's key leaves out so that clones in other folders share results: one
# cached from another folder would name a header that is not there. Under
# clang the two headers are compiled without the cache (test_compiler.sh
# does the same for the test programs' header when only they use clang).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set_target_properties(qs_pch qs_test_pch PROPERTIES CXX_COMPILER_LAUNCHER "")
endif()

set(QS_UNITY_BATCH 8 CACHE STRING "Source files per unity unit of a module (0: the whole module)")

# Include roots. A module's headers are reached only through its own root,
# ${QS_INCLUDE_ROOT}/<name>/, a folder made at configure time that holds one
# entry: <name>, a link to src/<name>/. Includes stay "<name>/file.h", and a
# compile finds the headers of exactly the modules whose roots it was given:
# its own, those it names, and those the named ones pass on. DEPS are passed
# on (whoever includes a module's headers needs the modules those headers
# include); PRIVATE_DEPS stay inside the module.
set(QS_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)
# A module's private headers (PRIVATE_HEADERS) are left out of its root,
# which then links its other files one by one; its inner root,
# ${QS_INNER_ROOT}/<name>/, links the whole folder, and only the module
# itself, the test programs and the benchmarks are given it.
set(QS_INNER_ROOT ${CMAKE_BINARY_DIR}/include-inner)
# The tests' shared helpers, "support/<file>.h": the one root of tests/
# a test program is given besides the modules' (tests/CMakeLists.txt).
set(QS_TEST_SUPPORT_ROOT ${QS_INCLUDE_ROOT}/test_support)

# qs_include_root(<root> <name> <folder>)
#   Makes <root>/<name> a link to <folder> (again only when it points
#   elsewhere, so that a configure leaves the tree's time stamps alone).
function(qs_include_root root name folder)
  set(link ${root}/${name})
  set(current "")
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
  endif()
  if(NOT current STREQUAL folder)
    file(MAKE_DIRECTORY ${root})
    if(IS_DIRECTORY ${link} AND NOT IS_SYMLINK ${link})
      file(REMOVE_RECURSE ${link})
    endif()
    file(REMOVE ${link})
    file(CREATE_LINK ${folder} ${link} SYMBOLIC)
  endif()
endfunction()

# qs_include_files(<folder> <source folder> <private headers>)
#   Makes <folder> a folder (not a link) holding a link to each header of
#   <source folder> but the private ones, and nothing else.
function(qs_include_files folder source private)
  if(IS_SYMLINK ${folder})
    file(REMOVE ${folder})
  endif()
  file(MAKE_DIRECTORY ${folder})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${source} ${source}/*.h)
  list(REMOVE_ITEM headers ${private})
  file(GLOB present RELATIVE ${folder} ${folder}/*)
  foreach(entry IN LISTS present)
    if(NOT entry IN_LIST headers)
      file(REMOVE ${folder}/${entry})
    endif()
  endforeach()
  foreach(h IN LISTS headers)
    qs_include_root(${folder} ${h} ${source}/${h})
  endforeach()
endfunction()

# qs_module(<name> [READS_OUTSIDE_INPUT <file>.cpp...] [PRIVATE_HEADERS <file>.h...] [DEPS <modules or targets>...]
#           [PRIVATE_DEPS ...])
#   Builds src/<name>/*.cpp as the static library qs_<name>.
#   DEPS: the modules (by short name, e.g. base) or imported targets whose
#   headers the module's own headers include. PRIVATE_DEPS: those only its
#   .cpp files include. READS_OUTSIDE_INPUT: the module's files that read
#   what others send (a peer, a phone, the node, a file from elsewhere); each
#   marks its reading entries (QS_READS_OUTSIDE_INPUT, base/reader_reach.h),
#   and some fuzz target (fuzz/CMakeLists.txt) answers for it with READS,
#   whose replay fails unless a seed reached it.
#   PRIVATE_HEADERS: headers of the module's own, which no other module's
#   file can include (they are not under its root); the module, the test
#   programs and the benchmarks reach them through its inner root.
function(qs_module name)
  cmake_parse_arguments(M "" "" "READS_OUTSIDE_INPUT;PRIVATE_HEADERS;DEPS;PRIVATE_DEPS" ${ARGN})
  if("READS_OUTSIDE_INPUT" IN_LIST M_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "qs_module(${name}): READS_OUTSIDE_INPUT names the files that read outside input")
  endif()
  foreach(reader IN LISTS M_READS_OUTSIDE_INPUT)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${reader})
      message(FATAL_ERROR "qs_module(${name}): READS_OUTSIDE_INPUT names ${reader}, which src/${name}/ does not hold")
    endif()
  endforeach()
  foreach(header IN LISTS M_PRIVATE_HEADERS)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "qs_module(${name}): PRIVATE_HEADERS names ${header}, which src/${name}/ does not hold")
    endif()
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(qs_${name} STATIC ${srcs})
  set_property(TARGET qs_${name} PROPERTY QS_READERS ${M_READS_OUTSIDE_INPUT})
  set_property(GLOBAL APPEND PROPERTY QS_READING_MODULES ${name})
  if(M_PRIVATE_HEADERS)
    qs_include_files(${QS_INCLUDE_ROOT}/${name}/${name} ${CMAKE_CURRENT_SOURCE_DIR} "${M_PRIVATE_HEADERS}")
    qs_include_root(${QS_INNER_ROOT}/${name} ${name} ${CMAKE_CURRENT_SOURCE_DIR})
    target_include_directories(qs_${name} BEFORE PRIVATE ${QS_INNER_ROOT}/${name})
    set_property(TARGET qs_${name} PROPERTY QS_INNER_ROOT ${QS_INNER_ROOT}/${name})
  else()
    qs_include_root(${QS_INCLUDE_ROOT}/${name} ${name} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  target_include_directories(qs_${name} PUBLIC ${QS_INCLUDE_ROOT}/${name})
  # What the module was given, against which its roots are checked once
  # every folder is read (qs_check_module_includes).
  get_target_property(given qs_${name} INCLUDE_DIRECTORIES)
  get_target_property(passed qs_${name} INTERFACE_INCLUDE_DIRECTORIES)
  set_target_properties(qs_${name} PROPERTIES QS_GIVEN_INCLUDES "${given}" QS_PASSED_INCLUDES "${passed}")
  set_property(GLOBAL APPEND PROPERTY QS_MODULES ${name})
  get_property(checking GLOBAL PROPERTY QS_CHECKING_INCLUDES)
  if(NOT checking)
    set_property(GLOBAL PROPERTY QS_CHECKING_INCLUDES TRUE)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qs_check_module_includes)
  endif()
  qs_resolve_deps(pub ${M_DEPS})
  qs_resolve_deps(priv ${M_PRIVATE_DEPS})
  target_link_libraries(qs_${name} PUBLIC ${pub} PRIVATE ${priv})
  target_link_libraries(qs_${name} PUBLIC nlohmann_json::nlohmann_json)
  qs_module_names(named ${M_DEPS} ${M_PRIVATE_DEPS})
  set_property(TARGET qs_${name} PROPERTY QS_MODULE_DEPS ${named})
  qs_module_names(named_public ${M_DEPS})
  set_property(TARGET qs_${name} PROPERTY QS_MODULE_PUBLIC_DEPS ${named_public})
  target_precompile_headers(qs_${name} REUSE_FROM qs_pch)
  # A module's files compiled a few at a time in one unit share the JSON
  # and registry template work they would each repeat.
  set_target_properties(qs_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QS_UNITY_BATCH})
  qs_is_shared_module(shared ${name})
  if(shared)
    # Declared as ever (its folder may add to it), built only if asked;
    # whoever links it gets the plain build's library instead.
    set_target_properties(qs_${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    add_library(qs_${name}_shared STATIC IMPORTED GLOBAL)
    set_target_properties(qs_${name}_shared PROPERTIES
                          IMPORTED_LOCATION ${QS_SANITIZE_SHARE}/src/${name}/libqs_${name}.a)
    set_property(GLOBAL APPEND PROPERTY QS_SHARED_MODULES ${name})
  endif()
endfunction()

# Once every folder is read: a module sees only the roots qs_module gave
# it. An include directory added to a module anywhere else (another
# module's private headers, src/ itself) stops the configure, so no module
# compiles headers it may not see.
function(qs_check_module_includes)
  get_property(modules GLOBAL PROPERTY QS_MODULES)
  foreach(m IN LISTS modules)
    foreach(p INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
      set(given QS_GIVEN_INCLUDES)
      if(p STREQUAL "INTERFACE_INCLUDE_DIRECTORIES")
        set(given QS_PASSED_INCLUDES)
      endif()
      get_target_property(now qs_${m} ${p})
      get_target_property(was qs_${m} ${given})
      if(NOT "${now}" STREQUAL "${was}")
        message(FATAL_ERROR "qs_${m}: include directories given outside qs_module(${m}): ${now} (qs_module gave "
                            "${was}); a module sees only the roots of the modules it names")
      endif()
    endforeach()
    qs_check_linked_includes(${m} "${modules}")
  endforeach()
  qs_write_module_roots("${modules}")
endfunction()

# The roots each module may compile with, as qs_module gives them, for
# tools/check_layout/compile_includes.py to hold every module's compile
# commands to: an include directory or forced include inside the tree that
# reached a compile another way (include_directories() before qs_module,
# -I in compile options, an INTERFACE library carrying such an option)
# fails layout:CompileIncludes.
function(qs_write_module_roots modules)
  set(entries)
  foreach(m IN LISTS modules)
    set(roots ${QS_INCLUDE_ROOT}/${m})
    get_target_property(inner qs_${m} QS_INNER_ROOT)
    if(inner)
      list(APPEND roots ${inner})
    endif()
    get_target_property(named qs_${m} QS_MODULE_DEPS)
    qs_roots_named(roots "${named}")
    list(JOIN roots "\",\"" joined)
    list(APPEND entries "\"${m}\":[\"${joined}\"]")
  endforeach()
  list(JOIN entries ",\n" body)
  # The programs of modules' folders (qs_executable), which see what they name.
  set(entries)
  get_property(programs GLOBAL PROPERTY QS_PROGRAMS)
  foreach(p IN LISTS programs)
    get_target_property(named ${p} QS_MODULE_DEPS)
    set(roots)
    qs_roots_named(roots "${named}")
    list(JOIN roots "\",\"" joined)
    list(APPEND entries "\"${p}\":[\"${joined}\"]")
  endforeach()
  list(JOIN entries ",\n" programs_body)
  # The test programs (qs_test), which see what their DEPS reach and the
  # tests' support root.
  set(entries)
  get_property(tests GLOBAL PROPERTY QS_TESTS)
  foreach(t IN LISTS tests)
    get_target_property(roots ${t} QS_SEEN_ROOTS)
    list(APPEND roots ${QS_TEST_SUPPORT_ROOT})
    list(JOIN roots "\",\"" joined)
    list(APPEND entries "\"${t}\":[\"${joined}\"]")
  endforeach()
  list(JOIN entries ",\n" tests_body)
  file(WRITE ${CMAKE_BINARY_DIR}/module_roots.json
       "{\"source\":\"${CMAKE_SOURCE_DIR}\",\"build\":\"${CMAKE_BINARY_DIR}\",\"modules\":{\n${body}},\n"
       "\"programs\":{\n${programs_body}},\n\"tests\":{\n${tests_body}}}\n")
endfunction()

# qs_roots_named(<roots> <named modules>)
#   Adds to the list <roots> the roots of the named modules and of what
#   they pass on, near or far.
function(qs_roots_named out named)
  set(roots ${${out}})
  set(todo)
  if(named)
    set(todo ${named})
  endif()
  set(walked)
  while(todo)
    list(POP_FRONT todo d)
    if(d IN_LIST walked OR NOT TARGET qs_${d})
      continue()
    endif()
    list(APPEND walked ${d})
    list(APPEND roots ${QS_INCLUDE_ROOT}/${d})
    get_target_property(passed qs_${d} QS_MODULE_PUBLIC_DEPS)
    if(passed)
      list(APPEND todo ${passed})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES roots)
  set(${out} ${roots} PARENT_SCOPE)
endfunction()

# The roots a module gets through what it links: no target it reaches, near
# or far, passes on a folder of src/ or a module's root (an INTERFACE
# library carrying another module's inner root would hand it that module's
# private headers). The modules it links are checked on their own; imported
# packages (Boost::, OpenSSL::, ...) name folders outside the tree.
function(qs_check_linked_includes m modules)
  set(roots ${CMAKE_SOURCE_DIR}/src ${QS_INCLUDE_ROOT} ${QS_INNER_ROOT})
  set(todo)
  foreach(p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(linked qs_${m} ${p})
    if(linked)
      list(APPEND todo ${linked})
    endif()
  endforeach()
  set(walked)
  while(todo)
    list(POP_FRONT todo t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(t IN_LIST walked OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND walked ${t})
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND todo ${aliased})
      continue()
    endif()
    if(t MATCHES "^qs_(.+)_shared$" AND CMAKE_MATCH_1 IN_LIST modules)
      continue()
    endif()
    if(t MATCHES "^qs_(.+)$" AND CMAKE_MATCH_1 IN_LIST modules)
      continue()
    endif()
    foreach(p INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES)
      get_target_property(dirs ${t} ${p})
      if(NOT dirs)
        continue()
      endif()
      foreach(d IN LISTS dirs)
        string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" d "${d}")
        foreach(root IN LISTS roots)
          cmake_path(IS_PREFIX root "${d}" NORMALIZE inside)
          if(inside)
            message(FATAL_ERROR "qs_${m}: include directories given outside qs_module(${m}): ${t}, which it "
                                "links, passes on ${d}; a module sees only the roots of the modules it names")
          endif()
        endforeach()
      endforeach()
    endforeach()
    get_target_property(next ${t} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND todo ${next})
    endif()
  endwhile()
endfunction()

# qs_is_shared_module(<out> <name>)
#   True when this sanitizer build links the module from QS_SANITIZE_SHARE.
function(qs_is_shared_module out name)
  set(shared FALSE)
  if(QS_SANITIZE AND QS_SANITIZE_SHARE AND QS_SANITIZE_BUILT AND NOT name IN_LIST QS_SANITIZE_BUILT)
    set(shared TRUE)
  endif()
  set(${out} ${shared} PARENT_SCOPE)
endfunction()

# qs_modules_reached(<out> <module>...)
#   The named modules and every module they name, near or far.
function(qs_modules_reached out)
  set(reached)
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo m)
    if(m IN_LIST reached OR NOT TARGET qs_${m})
      continue()
    endif()
    list(APPEND reached ${m})
    get_property(named TARGET qs_${m} PROPERTY QS_MODULE_DEPS)
    list(APPEND todo ${named})
  endwhile()
  set(${out} ${reached} PARENT_SCOPE)
endfunction()

# Once every folder is read: each shared module's library takes what its
# declared target would pass on (include roots, link dependencies), and the
# plain build's targets to make first are listed in shared_modules.txt
# (those the tested modules reach).
function(qs_finish_shared_modules)
  get_property(shared GLOBAL PROPERTY QS_SHARED_MODULES)
  foreach(m IN LISTS shared)
    foreach(p INTERFACE_INCLUDE_DIRECTORIES INTERFACE_LINK_LIBRARIES INTERFACE_COMPILE_DEFINITIONS
              INTERFACE_COMPILE_OPTIONS)
      get_target_property(v qs_${m} ${p})
      if(v)
        set_target_properties(qs_${m}_shared PROPERTIES ${p} "${v}")
      endif()
    endforeach()
  endforeach()
  if(NOT shared)
    return()
  endif()
  qs_modules_reached(reached ${QS_SANITIZE_TESTS})
  set(targets)
  foreach(m IN LISTS reached)
    if(m IN_LIST shared)
      list(APPEND targets qs_${m})
    endif()
  endforeach()
  list(JOIN targets " " text)
  file(WRITE ${CMAKE_BINARY_DIR}/shared_modules.txt "${text}\n")
endfunction()

# qs_executable(<name> SOURCES <files>... DEPS <modules or targets>...)
#   A program of a module's folder (its entry, in a subfolder of its own).
#   Like a module, it sees the roots of what it names and what those pass on.
function(qs_executable name)
  cmake_parse_arguments(E "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${E_SOURCES})
  qs_resolve_deps(deps ${E_DEPS})
  target_link_libraries(${name} PRIVATE ${deps})
  qs_module_names(named ${E_DEPS})
  set_property(TARGET ${name} PROPERTY QS_MODULE_DEPS ${named})
  set_property(GLOBAL APPEND PROPERTY QS_PROGRAMS ${name})
endfunction()

# qs_test(<name> [BROWSER] [DEPS <modules or targets>...])
#   Builds tests/<name>/*.cpp into the test program test_<name>, registered
#   with CTest test by test. A test sees the roots of its DEPS and of every
#   module they reach (it links them all), and the shared support folder.
#   BROWSER: its suites drive Chromium, and share the one of the test run
#   (the CTest fixture qs_browser, tests/CMakeLists.txt).
function(qs_test name)
  cmake_parse_arguments(T "BROWSER" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${srcs})
  qs_resolve_deps(deps ${T_DEPS})
  target_link_libraries(test_${name} PRIVATE ${deps} qs_test_support GTest::gtest GTest::gmock)
  qs_see_modules(test_${name} ${T_DEPS})
  set_property(GLOBAL APPEND PROPERTY QS_TESTS test_${name})
  qs_test_pch_for(test_${name})
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QS_UNITY_BATCH})
  # One CTest test per test suite, listed when the program is linked.
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_suites.cmake)
  add_custom_command(TARGET test_${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXE=$<TARGET_FILE:test_${name}> -D PROGRAM=${name} -D OUT=${suites}
            -D WORKDIR=${CMAKE_SOURCE_DIR} -D SOURCE_DIR=${CMAKE_SOURCE_DIR}
            -D BROWSER_SERVER=$<$<BOOL:${T_BROWSER}>:${QS_BROWSER_SERVER}>
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/test_suites.cmake
    BYPRODUCTS ${suites}
    VERBATIM)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_include.cmake
       "if(EXISTS [=[${suites}]=])\n  include([=[${suites}]=])\nelse()\n"
       "  add_test([=[${name}:NOT_BUILT]=] [=[test_${name}_NOT_BUILT]=])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_include.cmake)
endfunction()

# qs_see_modules(<target> <modules or targets>...)
#   Gives a program that links the named modules (and so everything they
#   link) the include roots of all of them, inner roots included: tests,
#   benchmarks.
function(qs_see_modules target)
  qs_module_names(names ${ARGN})
  set(seen)
  set(inner)
  set(todo ${names})
  while(todo)
    list(POP_FRONT todo m)
    if(m IN_LIST seen OR NOT TARGET qs_${m})
      continue()
    endif()
    list(APPEND seen ${m})
    get_property(deps TARGET qs_${m} PROPERTY QS_MODULE_DEPS)
    list(APPEND todo ${deps})
    get_property(root TARGET qs_${m} PROPERTY QS_INNER_ROOT)
    if(root)
      list(APPEND inner ${root})
    endif()
  endwhile()
  list(TRANSFORM seen PREPEND ${QS_INCLUDE_ROOT}/)
  # The inner roots first: a module's header is then always found in one place.
  target_include_directories(${target} PRIVATE ${inner} ${seen})
  set_property(TARGET ${target} PROPERTY QS_SEEN_ROOTS ${inner} ${seen})
endfunction()

# The module names among DEPS entries: bare names that are not targets from
# outside src/ (those are written with "::").
function(qs_module_names out)
  set(result)
  foreach(d IN LISTS ARGN)
    if(NOT d MATCHES "::" AND NOT d MATCHES "^\\$<")
      list(APPEND result ${d})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(qs_resolve_deps out)
  set(result)
  foreach(d IN LISTS ARGN)
    set(shared FALSE)
    if(NOT d MATCHES "::" AND NOT d MATCHES "^\\$<")
      qs_is_shared_module(shared ${d})
    endif()
    if(shared)
      list(APPEND result qs_${d}_shared)
    elseif(TARGET qs_${d})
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
