# Run after a test executable is linked (cmake -P): lists its tests and writes a ctest file with
# one test per GoogleTest suite, each running the suite's cases in one process.
#   EXE      the test executable
#   OUT      the ctest file to write
#   WORKDIR  the tests' working folder
#   CASE_BY_CASE  suites (comma-separated) whose cases each need a process of their own
#   PREFIX   the start of each test's name (the folder of tests), as suites of one name may lie in
#            several executables
#   COSTS    ctest's file of test times (name, runs, seconds a line) from a run on two cores
# A process per suite instead of per case saves the start-up and the sanitizers' exit checks of
# every case, which on a small machine cost more than most of the cases themselves. A case that
# finds its process already used skips itself and is run again alone (tests/support/test_main.cpp);
# the suites of cases that cannot tell are listed in CASE_BY_CASE.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKDIR}"
    TIMEOUT 60
    RESULT_VARIABLE result
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    file(REMOVE "${OUT}")
    message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()

# The listing names a suite on a line of its own ("Suite." or "Prefix/Suite/0.  # TypeParam = …")
# and its cases below it, indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(suite "")
set(cases "")
string(REPLACE "," ";" case_by_case "${CASE_BY_CASE}")
# ctest starts the costliest tests first. It takes a test's time from its own file of the last
# run only for a test without a COST, so a suite's cost is its time in COSTS, and its number of
# cases (about its seconds on two cores) when COSTS does not list it.
if(EXISTS "${COSTS}")
    file(STRINGS "${COSTS}" cost_lines)
    foreach(line IN LISTS cost_lines)
        if(line MATCHES "^([^ ]+) [0-9]+ ([0-9.]+)$")
            set("seconds_${CMAKE_MATCH_1}" ${CMAKE_MATCH_2})
        endif()
    endforeach()
endif()
function(pelorin_add_ctest name filter cases)
    # The time limit grows with the cases.
    math(EXPR limit "120 + 30 * ${cases}")
    if(limit GREATER 1800)
        set(limit 1800)
    endif()
    set(cost ${cases})
    if(DEFINED "seconds_${name}")
        set(cost ${seconds_${name}})
    endif()
    string(APPEND script
        "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
        " TIMEOUT ${limit} COST ${cost} ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
    set(script "${script}" PARENT_SCOPE)
endfunction()
macro(pelorin_flush_suite)
    list(LENGTH cases count)
    if(suite IN_LIST case_by_case)
        foreach(case IN LISTS cases)
            pelorin_add_ctest("${PREFIX}.${suite}.${case}" "${suite}.${case}" 1)
        endforeach()
    elseif(count GREATER 0)
        pelorin_add_ctest("${PREFIX}.${suite}" "${suite}.*" ${count})
    endif()
endmacro()
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        pelorin_flush_suite()
        set(suite "${CMAKE_MATCH_1}")
        set(cases "")
    elseif(line MATCHES "^  ([^ ]+)")
        set(case "${CMAKE_MATCH_1}")
        if(NOT case MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
            list(APPEND cases "${case}")
        endif()
    endif()
endforeach()
pelorin_flush_suite()
foreach(suite IN LISTS case_by_case)
    if(NOT script MATCHES "--gtest_filter=${suite}\\.")
        file(REMOVE "${OUT}")
        message(FATAL_ERROR "${EXE} has no suite ${suite} to run case by case")
    endif()
endforeach()
file(WRITE "${OUT}.new" "${script}")
file(RENAME "${OUT}.new" "${OUT}")
