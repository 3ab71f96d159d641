# Run after a test program is linked: lists its tests and writes one CTest
# test per test suite (`<program>:<Suite>`, running `--gtest_filter=Suite.*`).
# A suite shares one process, so a suite's simulated node or server starts
# once instead of once per test: per-test processes cost about ten times the
# CPU of the tests themselves.
#
# Inputs: TEST_EXE, PROGRAM, OUT, WORKDIR, SOURCE_DIR; BROWSER_SERVER, for
# a program whose suites share the test run's browser: its endpoint file.
execute_process(COMMAND "${TEST_EXE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TEST_EXE} --gtest_list_tests failed: ${rc}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(browser_env "")
set(browser_fixture "")
if(BROWSER_SERVER)
  set(browser_env ";QS_BROWSER_SERVER=${BROWSER_SERVER}")
  set(browser_fixture " FIXTURES_REQUIRED qs_browser")
endif()
set(script "")
foreach(line IN LISTS lines)
  # Suite lines start in column one ("Suite." or "Prefix/Suite/0.  # TypeParam").
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_")
      continue()
    endif()
    set(name "${PROGRAM}:${suite}")
    string(APPEND script
      "add_test([=[${name}]=] [=[${TEST_EXE}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKDIR}]=]"
      " ENVIRONMENT [=[QS_SOURCE_DIR=${SOURCE_DIR}${browser_env}]=]${browser_fixture})\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${script}")
