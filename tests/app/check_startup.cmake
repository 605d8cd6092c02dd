# Runs the real program through its start-up with every message box answered on standard
# error. MODE with_library: beside the emulated board API library it binds and exits 0.
# MODE alone: copied alone into an empty folder it finds no library, reports
# "Run-Time error: Failed to load QVXApi library" and exits -1 (255).
# Arguments: PROGRAM, MODE, WORK (a scratch folder, emptied first).

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tmp ${WORK}/home ${WORK}/empty-library-folder)
set(environment
    PELORIN_DIALOG_ANSWER=default QT_QPA_PLATFORM=offscreen
    TMPDIR=${WORK}/tmp HOME=${WORK}/home XDG_CONFIG_HOME=${WORK}/home/.config
    --unset=QVXAPI_EMULATED_SYSTEMS --unset=QVXAPI_EMULATED_FAULTS)

function(run_program program)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${ARGN} ${program}
        RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out TIMEOUT 60)
    set(rc "${rc}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "with_library")
    run_program(${PROGRAM} --unset=PELORIN_LIBRARY_DIR)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "pelorin beside its library exited with ${rc}:\n${err}")
    endif()
    if(EXISTS ${WORK}/tmp/QVXApi.log)
        file(READ ${WORK}/tmp/QVXApi.log log)
        message(FATAL_ERROR "the complete library left load log lines:\n${log}")
    endif()
elseif(MODE STREQUAL "alone")
    file(MAKE_DIRECTORY ${WORK}/alone)
    file(COPY ${PROGRAM} DESTINATION ${WORK}/alone)
    get_filename_component(name ${PROGRAM} NAME)
    foreach(library_dir unset empty)
        if(library_dir STREQUAL "unset")
            run_program(${WORK}/alone/${name} --unset=PELORIN_LIBRARY_DIR)
        else()
            run_program(${WORK}/alone/${name} PELORIN_LIBRARY_DIR=${WORK}/empty-library-folder)
        endif()
        if(NOT rc EQUAL 255)
            message(FATAL_ERROR "pelorin without a library (PELORIN_LIBRARY_DIR ${library_dir}) exited with ${rc}, "
                                "not 255:\n${err}")
        endif()
        if(NOT err MATCHES "Run-Time error: Failed to load QVXApi library")
            message(FATAL_ERROR "pelorin without a library did not report it:\n${err}")
        endif()
    endforeach()
else()
    message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
