# GoogleTest for the test programs: the installed package on a native
# build; for a cross target, built with the target's compiler from the
# sources Debian ships (package googletest), and the tests run under
# CMAKE_CROSSCOMPILING_EMULATOR.
# Without it on a native build the tests are left out (the test presets
# then find no tests and fail, as they should).
if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest QUIET)
    if(NOT GTest_FOUND)
        message(WARNING "GoogleTest not found: the tests are not built "
                "(apt-get install libgtest-dev, or -DCGIC_BUILD_TESTS=OFF)")
        set(CGIC_BUILD_TESTS OFF)
    endif()
    return()
endif()

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "The tests of a cross build run under an emulator: set "
            "CMAKE_CROSSCOMPILING_EMULATOR (qemu-user) or CGIC_BUILD_TESTS=OFF")
endif()
set(CGIC_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources built for a cross target")
if(NOT EXISTS ${CGIC_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${CGIC_GOOGLETEST_SOURCE_DIR} "
            "(Debian package googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${CGIC_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL SYSTEM)
