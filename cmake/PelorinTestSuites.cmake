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
# every case, which on a small machine cost more than most of the cases themselves; for the same
# reason the short suites of an executable run together, several in one process, up to about
# BATCH_SECONDS of a two-core run (a test named after its suites, joined by "+"). A case that finds
# its process already used skips itself and is run again alone (tests/support/test_main.cpp); the
# suites of cases that cannot tell are listed in CASE_BY_CASE.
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
set(batch_ms 10000)
if(DEFINED BATCH_SECONDS)
    math(EXPR batch_ms "${BATCH_SECONDS} * 1000")
endif()
# The cost of a suite by itself, in whole milliseconds (CMake's arithmetic has integers only).
function(pelorin_suite_cost suite cases out)
    set(cost ${cases})
    if(DEFINED "seconds_${PREFIX}.${suite}")
        set(cost ${seconds_${PREFIX}.${suite}})
    endif()
    string(REGEX MATCH "^([0-9]+)(\\.([0-9]*))?" number "${cost}")
    string(SUBSTRING "${CMAKE_MATCH_3}000" 0 3 thousandths)
    math(EXPR ms "${CMAKE_MATCH_1} * 1000 + 1${thousandths} - 1000")
    set(${out} ${ms} PARENT_SCOPE)
endfunction()
# Milliseconds as seconds, for ctest's COST.
function(pelorin_seconds ms out)
    math(EXPR whole "${ms} / 1000")
    math(EXPR part "${ms} % 1000 + 1000")
    string(SUBSTRING "${part}" 1 3 part)
    set(${out} "${whole}.${part}" PARENT_SCOPE)
endfunction()
function(pelorin_add_ctest name filter cases cost)
    # The time limit grows with the cases.
    math(EXPR limit "120 + 30 * ${cases}")
    if(limit GREATER 1800)
        set(limit 1800)
    endif()
    if(DEFINED "seconds_${name}")
        set(cost ${seconds_${name}})
    endif()
    string(APPEND script
        "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
        " TIMEOUT ${limit} COST ${cost} ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
    set(script "${script}" PARENT_SCOPE)
endfunction()
# The short suites waiting for a batch: their names, cases and cost.
set(batch "")
set(batch_cases 0)
set(batch_cost 0)
macro(pelorin_flush_batch)
    if(batch)
        list(JOIN batch "+" joined)
        list(JOIN batch ".*:" filter)
        pelorin_seconds(${batch_cost} seconds)
        pelorin_add_ctest("${PREFIX}.${joined}" "${filter}.*" ${batch_cases} ${seconds})
    endif()
    set(batch "")
    set(batch_cases 0)
    set(batch_cost 0)
endmacro()
macro(pelorin_flush_suite)
    list(LENGTH cases count)
    if(suite IN_LIST case_by_case)
        foreach(case IN LISTS cases)
            pelorin_add_ctest("${PREFIX}.${suite}.${case}" "${suite}.${case}" 1 1)
        endforeach()
    elseif(count GREATER 0)
        pelorin_suite_cost("${suite}" ${count} suite_cost)
        if(suite_cost LESS batch_ms)
            list(APPEND batch "${suite}")
            math(EXPR batch_cases "${batch_cases} + ${count}")
            math(EXPR batch_cost "${batch_cost} + ${suite_cost}")
            if(NOT batch_cost LESS batch_ms)
                pelorin_flush_batch()
            endif()
        else()
            pelorin_seconds(${suite_cost} seconds)
            pelorin_add_ctest("${PREFIX}.${suite}" "${suite}.*" ${count} ${seconds})
        endif()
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
pelorin_flush_batch()
foreach(suite IN LISTS case_by_case)
    if(NOT script MATCHES "--gtest_filter=${suite}\\.")
        file(REMOVE "${OUT}")
        message(FATAL_ERROR "${EXE} has no suite ${suite} to run case by case")
    endif()
endforeach()
file(WRITE "${OUT}.new" "${script}")
file(RENAME "${OUT}.new" "${OUT}")
