# Checks the exported names: the emulated board API library exports every entry of the
# expected list, and the program exports every board wrapper under its wrapper name and no
# entry without a wrapper of that name. Arguments: NM, LIBRARY, PROGRAM, EXPECTED.

cmake_minimum_required(VERSION 3.25)

function(exported_names file out)
    execute_process(COMMAND ${NM} -D --defined-only ${file}
        OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${NM} -D ${file} failed: ${rc}")
    endif()
    # The last field of each line. The list is made in one step: appended name by name, it was
    # copied whole at each of the program's 17,000 names (four minutes on a loaded machine).
    string(REGEX MATCHALL "[^ \n]+\n" lines "${listing}")
    string(REPLACE "\n" "" names "${lines}")
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

exported_names(${LIBRARY} library_names)
exported_names(${PROGRAM} program_names)

file(STRINGS ${EXPECTED} rows REGEX "^[A-Za-z]")
set(failures)
set(entries 0)
set(wrappers 0)
foreach(row IN LISTS rows)
    string(REGEX REPLACE " +" ";" fields "${row}")
    list(GET fields 0 entry)
    list(GET fields 2 wrapper)
    math(EXPR entries "${entries} + 1")
    if(NOT entry IN_LIST library_names)
        list(APPEND failures "the library does not export ${entry}")
    endif()
    if(NOT wrapper STREQUAL "-")
        math(EXPR wrappers "${wrappers} + 1")
        if(NOT wrapper IN_LIST program_names)
            list(APPEND failures "the program does not export the wrapper ${wrapper}")
        endif()
    endif()
    if(NOT wrapper STREQUAL entry AND entry IN_LIST program_names)
        list(APPEND failures "the program exports ${entry}, which has no wrapper of that name")
    endif()
endforeach()

if(NOT entries EQUAL 196 OR NOT wrappers EQUAL 193)
    list(APPEND failures "expected 196 entries and 193 wrappers in ${EXPECTED}, read ${entries} and ${wrappers}")
endif()

# The library's internals stay hidden: nothing of its own namespace is exported.
foreach(name IN LISTS library_names)
    if(name MATCHES "6qvxemu")
        list(APPEND failures "the library exports its internal ${name}")
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "${text}")
endif()
message(STATUS "${entries} entries exported by the library, ${wrappers} wrappers by the program")
