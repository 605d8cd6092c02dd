# Runs the real program through its start-up with every message box answered on standard
# error. MODE with_library: beside the emulated board API library, as a newcomer (a fresh home
# folder, the C.UTF-8 locale every machine has, which reads English), it opens its main window
# without any message; asked to end (SIGTERM) it exits 0, having saved configuration.json and
# channel_configs.json.
# MODE alone: copied alone into an empty folder it finds no library, reports
# "Run-Time error: Failed to load QVXApi library" and exits -1 (255).
# MODE no_boards: beside the library but with no board (QVXAPI_EMULATED_SYSTEMS=none) it shows
# the board-choice dialog; asked to end there (SIGTERM, or SIGINT as Ctrl+C sends it) it ends as
# the dialog's Exit does: -1 (255), no window built and nothing saved.
# Arguments: PROGRAM, MODE, WORK (a scratch folder, emptied first).

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tmp ${WORK}/home ${WORK}/empty-library-folder)
set(environment
    PELORIN_DIALOG_ANSWER=default QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
    TMPDIR=${WORK}/tmp HOME=${WORK}/home XDG_CONFIG_HOME=${WORK}/home/.config
    --unset=QVXAPI_EMULATED_SYSTEMS --unset=QVXAPI_EMULATED_FAULTS)

function(run_program program)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment} ${ARGN} ${program}
        RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out TIMEOUT 60)
    set(rc "${rc}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "with_library")
    # Up for a few seconds, then asked to end as a session's end asks it.
    file(WRITE ${WORK}/run-and-end.sh "#!/bin/sh\n\"${PROGRAM}\" & pid=$!\nsleep 5\nkill -TERM $pid\nwait $pid\n")
    file(CHMOD ${WORK}/run-and-end.sh PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    run_program(${WORK}/run-and-end.sh --unset=PELORIN_LIBRARY_DIR)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "pelorin beside its library exited with ${rc}:\n${err}")
    endif()
    if(err MATCHES "error")
        message(FATAL_ERROR "a newcomer's start showed a message:\n${err}")
    endif()
    foreach(saved configuration.json channel_configs.json)
        if(NOT EXISTS ${WORK}/home/Documents/DedezuZuvo/Pelorin/${saved})
            message(FATAL_ERROR "the main window's teardown did not write ${saved}:\n${err}")
        endif()
    endforeach()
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
elseif(MODE STREQUAL "no_boards")
    foreach(signal TERM INT)
        file(REMOVE_RECURSE ${WORK}/home)
        file(MAKE_DIRECTORY ${WORK}/home)
        file(WRITE ${WORK}/run-and-${signal}.sh
             "#!/bin/sh\n\"${PROGRAM}\" & pid=$!\nsleep 6\nkill -${signal} $pid\nwait $pid\n")
        file(CHMOD ${WORK}/run-and-${signal}.sh PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
        run_program(${WORK}/run-and-${signal}.sh --unset=PELORIN_LIBRARY_DIR QVXAPI_EMULATED_SYSTEMS=none)
        if(NOT rc EQUAL 255)
            message(FATAL_ERROR "SIG${signal} at the board-choice dialog ended pelorin with ${rc}, not 255:\n${err}")
        endif()
        if(EXISTS ${WORK}/home/Documents/DedezuZuvo/Pelorin/configuration.json)
            message(FATAL_ERROR "SIG${signal} at the board-choice dialog built and saved a window")
        endif()
    endforeach()
else()
    message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
