# Helpers shared by every folder's CMakeLists.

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
    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# pelorin_standin(<target> <output name> [SOURCES ...] [DEPS ...] [DEFINITIONS ...])
# A shared library that stands in for a platform library the program loads at run time.
# Its internals are hidden and bound to itself (-Bsymbolic), so that its own calls never
# resolve to the executable's wrappers of the same names.
function(pelorin_standin target output)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;DEFINITIONS" ${ARGN})
    add_library(${target} SHARED ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME ${output}
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
    target_link_libraries(${target} PRIVATE pelorin_api ${ARG_DEPS})
endfunction()

# pelorin_test(<name> [DEPS <libs...>] [QT])
# One test executable per folder of tests/, from every source file in the calling folder,
# registered test by test with ctest (GoogleTest discovery).
function(pelorin_test name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} pelorin_test_support GTest::gtest GTest::gmock)
    set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
endfunction()
