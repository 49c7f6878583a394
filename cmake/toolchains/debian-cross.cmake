# Shared part of the toolchain files for Debian's cross compilers
# (packages g++-<triple>). The including file sets CGIC_CROSS_TRIPLE,
# CGIC_CROSS_PROCESSOR and CGIC_CROSS_QEMU.
#
# The target's C library and libstdc++ live in /usr/<triple>, where
# qemu-user finds them too (-L), so the test suite runs on this machine
# through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CGIC_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${CGIC_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CGIC_CROSS_TRIPLE}-g++)

# Libraries, headers and CMake packages come from the target's tree only;
# a staging tree given as CMAKE_FIND_ROOT_PATH on the command line is
# searched as well. Programs (qemu, readelf) are the host's.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${CGIC_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's qemu-user or qemu-user-static; without either the programs
# still build, but the tests cannot run here.
find_program(CGIC_QEMU NAMES ${CGIC_CROSS_QEMU} ${CGIC_CROSS_QEMU}-static
             NO_CMAKE_FIND_ROOT_PATH)
if(CGIC_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CGIC_QEMU} -L /usr/${CGIC_CROSS_TRIPLE})
endif()

# Installed with the cgic package (<libdir>/cmake/cgic/toolchains/): a
# page built with this file finds the package it came with, wherever the
# staging tree lies.
get_filename_component(_cgic_package "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(EXISTS "${_cgic_package}/cgicConfig.cmake" AND NOT DEFINED cgic_DIR)
    set(cgic_DIR "${_cgic_package}" CACHE PATH "The cgic package of the toolchain file")
endif()
