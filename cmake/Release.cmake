# The programs as they are handed out: build/windows/release/ holds setup.exe and instarc.exe
# stripped of their debug information, each with a link to its debug file beside it
# (<program>.debug, kept for crash analysis, not shipped). Both carry complete version
# information. scripts/sign.sh signs them for publishing.
if(NOT WIN32)
    return()
endif()

enable_language(RC)
target_sources(instarc PRIVATE ${CMAKE_SOURCE_DIR}/app/res/instarc.rc)
set_source_files_properties(${CMAKE_SOURCE_DIR}/app/res/instarc.rc TARGET_DIRECTORY instarc PROPERTIES
    COMPILE_DEFINITIONS
        "VERSION_MAJOR=${PROJECT_VERSION_MAJOR};VERSION_MINOR=${PROJECT_VERSION_MINOR};VERSION_PATCH=${PROJECT_VERSION_PATCH}"
    OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/app/res/Vendor.h)
target_include_directories(instarc PRIVATE ${CMAKE_SOURCE_DIR}/app/res)

set(RELEASE_DIR ${CMAKE_BINARY_DIR}/release)

# The debug information of <target> goes to release/<name>.debug, the stripped program, which
# names that file, to release/<name>.
function(release_program target name)
    add_custom_command(OUTPUT ${RELEASE_DIR}/${name} ${RELEASE_DIR}/${name}.debug
        COMMAND ${CMAKE_COMMAND} -E make_directory ${RELEASE_DIR}
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${name}.debug
        COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${name}.debug
                $<TARGET_FILE:${target}> ${name}
        DEPENDS ${target}
        WORKING_DIRECTORY ${RELEASE_DIR}
        COMMENT "release/${name}: stripped, its debug information in release/${name}.debug"
        VERBATIM)
    set_property(GLOBAL APPEND PROPERTY RELEASE_FILES ${RELEASE_DIR}/${name})
endfunction()

file(MAKE_DIRECTORY ${RELEASE_DIR})
release_program(setup setup.exe)
release_program(instarc instarc.exe)
get_property(release_files GLOBAL PROPERTY RELEASE_FILES)
add_custom_target(release_programs ALL DEPENDS ${release_files})

if(BUILD_TESTING)
    add_test(NAME release_programs
        COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/check-release.sh ${CMAKE_OBJDUMP} ${RELEASE_DIR})
    add_test(NAME release_signing
        COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/sign-test.sh ${RELEASE_DIR}
            ${CMAKE_BINARY_DIR}/sign-test)
endif()
