# GoogleTest: the machine's prebuilt copy natively, built from /usr/src/googletest when
# cross-compiling (the prebuilt one is for Linux only).
if(BUILD_TESTING)
    if(CMAKE_CROSSCOMPILING)
        set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
        add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
        # Its warnings are not ours to mend.
        foreach(t gtest gtest_main)
            target_compile_options(${t} PRIVATE -w)
        endforeach()
    else()
        find_package(GTest REQUIRED)
    endif()
    include(GoogleTest)
endif()

# add_unit_tests(<target> <sources...>): one GoogleTest program, registered with ctest.
# Natively each test case is its own ctest entry; under Wine the whole program is one entry,
# since listing the cases would start Wine once more for every program.
function(add_unit_tests target)
    if(NOT BUILD_TESTING)
        return()
    endif()
    add_executable(${target} ${ARGN})
    target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main)
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${target} COMMAND ${target})
        set_tests_properties(${target} PROPERTIES TIMEOUT 900)
    else()
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    endif()
endfunction()
