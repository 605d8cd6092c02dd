# Helpers shared by every folder's CMakeLists.

# pelorin_unity(<target> [<batch>]): with PELORIN_UNITY, the target's sources compile in batches
# of eight (or <batch>; 0 for all of them) per translation unit, so that the headers they share
# are parsed once a batch. File-local names must therefore be unique within a folder: a test file
# whose helpers would clash with a neighbour's wraps its body in a namespace named after the file.
# A source that cannot share at all opts out with the source property SKIP_UNITY_BUILD_INCLUSION.
function(pelorin_unity target)
    set(batch 8)
    if(ARGC GREATER 1)
        set(batch ${ARGV1})
    endif()
    if(PELORIN_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    endif()
endfunction()

# pelorin_layer(<target>): the target's folder is a layer of the tree. The include check
# (pelorin_write_layers, tests/tools/check_layers.py) lets the files of a folder include only the
# folders of the libraries its targets link, directly or through others: never a higher layer.
function(pelorin_layer target)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY PELORIN_LAYERS ${target})
    set_property(TARGET ${target} PROPERTY PELORIN_FOLDER "${folder}")
endfunction()

# pelorin_layer_headers(<folder>...): the current folder's files also include headers of these
# folders without linking their libraries (header-only models that the emulated libraries share).
function(pelorin_layer_headers)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    list(JOIN ARGN " " folders)
    set_property(GLOBAL APPEND PROPERTY PELORIN_LAYER_HEADERS "headers ${folder} ${folders}")
endfunction()

# pelorin_write_layers(<file>): after every target is made, writes one line per layer target,
# "<target> <folder> <linked layer targets...>", and one per pelorin_layer_headers call,
# "headers <folder> <folders...>", for the include check.
function(pelorin_write_layers file)
    get_property(layers GLOBAL PROPERTY PELORIN_LAYERS)
    set(text "")
    foreach(target ${layers})
        get_target_property(folder ${target} PELORIN_FOLDER)
        get_target_property(type ${target} TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(links ${target} LINK_LIBRARIES)
        endif()
        get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
        set(linked "")
        foreach(link ${links} ${interface_links})
            if(link IN_LIST layers)
                list(APPEND linked ${link})
            endif()
        endforeach()
        list(REMOVE_DUPLICATES linked)
        list(JOIN linked " " linked)
        string(APPEND text "${target} ${folder} ${linked}\n")
    endforeach()
    get_property(headers GLOBAL PROPERTY PELORIN_LAYER_HEADERS)
    foreach(line ${headers})
        string(APPEND text "${line}\n")
    endforeach()
    file(WRITE ${file} "${text}")
endfunction()

# pelorin_library(<target> [DEPS <libs...>])
# One static library per folder, built from every source file in the folder (not its
# subfolders, which are libraries of their own). Headers are included from the tree's root.
function(pelorin_library target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|qrc)$")
    if(NOT sources)
        # A folder whose first sources have not arrived yet still makes a (empty) library.
        file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp "")
        set(sources ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    endif()
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    # The code moc writes for a header's classes compiles with the header's own source, which ends
    # with #include "moc_<name>.cpp": in a unit of its own (the default) it parsed the same Qt
    # headers once more per library, a tenth of the whole build.
    foreach(header ${headers})
        file(STRINGS ${header} moc_input REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE)")
        if(moc_input)
            get_filename_component(name ${header} NAME_WE)
            set(source ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
            set(moc_include "")
            if(EXISTS ${source})
                file(STRINGS ${source} moc_include REGEX "^#include \"moc_${name}\\.cpp\"")
            endif()
            if(NOT moc_include)
                message(FATAL_ERROR "${header} declares a class for moc: ${name}.cpp must end with "
                    "#include \"moc_${name}.cpp\"")
            endif()
        endif()
    endforeach()
    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    pelorin_layer(${target})
    pelorin_unity(${target})
    if(PELORIN_FUZZ)
        if(target IN_LIST PELORIN_FUZZ_INSTRUMENTED)
            pelorin_fuzz_instrument(${target})
        else()
            target_compile_options(${target} PRIVATE -g0)
        endif()
    endif()
endfunction()

# pelorin_fuzz_instrument(<target>): in the fuzzing build, compiles the target with the fuzzer's
# coverage and the sanitizers.
function(pelorin_fuzz_instrument target)
    target_compile_options(${target} PRIVATE ${pelorin_fuzz_flags})
endfunction()

# pelorin_standin(<target> <output name> [SOURCES ...] [DEPS ...] [DEFINITIONS ...])
# A shared library that stands in for a platform library the program loads at run time.
# Its internals are hidden and bound to itself (-Bsymbolic), so that its own calls never
# resolve to the executable's wrappers of the same names.
function(pelorin_standin target output)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;DEFINITIONS" ${ARGN})
    add_library(${target} SHARED ${ARG_SOURCES})
    pelorin_standin_properties(${target} ${output} "${ARG_DEPS}")
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
endfunction()

# The properties every stand-in shares, whether compiled from its sources or linked from objects.
function(pelorin_standin_properties target output deps)
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME ${output}
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        AUTOMOC OFF) # plain C entries: nothing for moc
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
    target_link_libraries(${target} PRIVATE pelorin_api ${deps})
    pelorin_layer(${target})
    pelorin_unity(${target})
endfunction()

# pelorin_standin_objects(<target> <output name> [SOURCES ...] [DEPS ...] [DEFINITIONS ...]): a
# stand-in whose objects are compiled once into <target>_objects, so that pelorin_standin_variant
# can link variants of it without compiling again.
function(pelorin_standin_objects target output)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;DEFINITIONS" ${ARGN})
    add_library(${target}_objects OBJECT ${ARG_SOURCES})
    target_compile_definitions(${target}_objects PRIVATE ${ARG_DEFINITIONS})
    set_target_properties(${target}_objects PROPERTIES
        CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON AUTOMOC OFF)
    target_include_directories(${target}_objects PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target}_objects PRIVATE pelorin_api ${ARG_DEPS})
    pelorin_unity(${target}_objects)
    add_library(${target} SHARED $<TARGET_OBJECTS:${target}_objects>)
    pelorin_standin_properties(${target} ${output} "${ARG_DEPS}")
endfunction()

# pelorin_standin_variant(<target> <of> <folder> <entry>...): the stand-in <of> linked again from the
# same objects into <folder>/, with the named entries no longer exported (a version script makes
# them local), so that the library lacks exactly those entries.
function(pelorin_standin_variant target of folder)
    list(JOIN ARGN "; " locals)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(WRITE ${script} "{ global: *; local: ${locals}; };\n")
    get_target_property(output ${of} OUTPUT_NAME)
    get_target_property(deps ${of} LINK_LIBRARIES)
    add_library(${target} SHARED $<TARGET_OBJECTS:${of}_objects>)
    pelorin_standin_properties(${target} ${output} "${deps}")
    target_link_options(${target} PRIVATE -Wl,--version-script=${script})
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${folder} LINK_DEPENDS ${script})
endfunction()

# pelorin_test_link(<target>): a test executable is linked at a fixed address. A position-independent
# one is relocated at every start, and under the sanitizers a large one carries millions of
# relocations (0.2 s of every start); the tests start hundreds of processes.
function(pelorin_test_link target)
    target_link_options(${target} PRIVATE -no-pie)
endfunction()

# pelorin_test_checks(<target>): a test executable's own code under the sanitizers compiles without
# optimisation (the code under test, in the libraries, keeps the build's level: -O0 halves the
# sanitized build of the tests) and without the check of a local used after its scope: at -O0 that
# check guards every temporary of every assertion, and made 40 % of the tests' compile time (the
# model tests' unit: 82 s, 55 s without). The libraries' code keeps every check.
function(pelorin_test_checks target)
    if(PELORIN_SANITIZE)
        target_compile_options(${target} PRIVATE -O0 -fno-sanitize-address-use-after-scope)
    endif()
endfunction()

# pelorin_test(<name> [DEPS <libs...>] [CASE_BY_CASE <suites...>] [OPTIMISED <files...>])
# One test executable per folder of tests/, from every source file in the calling folder,
# registered with ctest suite by suite: each suite's cases run in one process, but for the suites
# listed after CASE_BY_CASE, whose cases each need a fresh process (with PELORIN_TEST_PER_CASE,
# every case has one). The files after OPTIMISED, whose checks loop over millions of samples in
# functions of their own, compile in units of their own (at -O1 in the sanitized build).
function(pelorin_test name)
    cmake_parse_arguments(ARG "" "" "DEPS;CASE_BY_CASE;OPTIMISED" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} pelorin_test_support GTest::gtest GTest::gmock)
    set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
    pelorin_test_link(${name})
    # A folder's tests compile as one unit: the test framework's and Qt's headers dominate them
    # (the shell's 22 test files: 104 s in three batches, 74 s in one; libraries, whose time
    # goes to code generation, gain nothing from it).
    pelorin_unity(${name} 0)
    if(PELORIN_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # A batch includes the test files as if they were headers, and gcc then warns about every
        # test of a fixture in an anonymous namespace.
        target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
    pelorin_test_checks(${name})
    # At -O0 a sample-by-sample check of a large buffer took minutes of a run (the DMA
    # arrangements: 234 s on two cores; on one idle core 70 s, 19 s at -Og, 14 s at -O1). Only the
    # file's own functions gain: a library template it calls is the library's copy, at its level.
    foreach(file ${ARG_OPTIMISED})
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
            message(FATAL_ERROR "pelorin_test(${name}): no test file ${file}")
        endif()
        # Compiled apart in every build type, so that the units of the other files are the same
        # whatever the build type (a file-local name then clashes in all of them or in none).
        set_source_files_properties(${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        if(PELORIN_SANITIZE)
            set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS -O1)
        endif()
    endforeach()
    if(PELORIN_PRECOMPILED_HEADERS)
        set(pch <gtest/gtest.h> <gmock/gmock.h> <fmt/format.h> <algorithm> <array> <cmath> <cstdint> <cstring>
            <filesystem> <fstream> <functional> <map> <memory> <random> <set> <sstream> <string>
            <thread> <vector>)
        # Qt's headers only where Qt Test is used: their keyword macros (slots, signals, emit)
        # must not reach tests that use those words as names.
        if(Qt6::Test IN_LIST ARG_DEPS)
            list(APPEND pch <QApplication> <QSignalSpy> <QTest> <QWidget>)
        endif()
        target_precompile_headers(${name} PRIVATE ${pch})
    endif()
    if(PELORIN_TEST_PER_CASE)
        gtest_discover_tests(${name}
            WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
            DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
        return()
    endif()
    # One ctest test per suite (or batch of short suites), listed after each link; until the first
    # link a placeholder test fails, so that an unbuilt executable cannot pass for an empty one.
    set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
    string(REGEX REPLACE "_tests$" "" prefix ${name})
    list(JOIN ARG_CASE_BY_CASE "," case_by_case)
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${name}> -D OUT=${suites} -D WORKDIR=${CMAKE_BINARY_DIR}/bin -D PREFIX=${prefix}
            -D CASE_BY_CASE=${case_by_case} -D COSTS=${PROJECT_SOURCE_DIR}/tests/ctest_costs.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/PelorinTestSuites.cmake
        BYPRODUCTS ${suites}
        VERBATIM)
    set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
    file(WRITE ${include} "if(EXISTS [==[${suites}]==])\n  include([==[${suites}]==])\nelse()\n"
        "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
