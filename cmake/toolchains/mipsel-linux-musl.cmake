# The device, fully static against musl: 32-bit little-endian MIPS
# programs that need no C library and no loader on the device, from
# Debian's cross compiler (g++-mipsel-linux-gnu) and Debian's musl for
# mipsel (musl-dev:mipsel, through multiarch: see scripts/setup-deps.sh).
#   cmake -S . -B build/mipsel-musl -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mipsel-linux-musl.cmake
#
# The compiler is the glibc one; musl's headers replace glibc's, and the
# link takes musl's start files and libc.a (the GCC driver file that musl-dev
# ships for musl-gcc). libstdc++'s headers serve as they are: the programs
# use only its header-only parts, and nothing of libstdc++.a is linked
# (a page links through the C driver, see cgicPage.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)

set(CGIC_CROSS_TRIPLE mipsel-linux-gnu)
set(CGIC_MUSL_TRIPLE mipsel-linux-musl)
set(CMAKE_C_COMPILER ${CGIC_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CGIC_CROSS_TRIPLE}-g++)

set(musl_include /usr/include/${CGIC_MUSL_TRIPLE})
set(musl_lib /usr/lib/${CGIC_MUSL_TRIPLE})
# The compiler's own headers (stddef.h, stdarg.h...) and libstdc++'s.
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpversion
                OUTPUT_VARIABLE gcc_version OUTPUT_STRIP_TRAILING_WHITESPACE)
set(cxx_include /usr/${CGIC_CROSS_TRIPLE}/include/c++/${gcc_version})

# Only musl's headers: no glibc header may slip in. libstdc++'s
# configuration asks __GLIBC_PREREQ, which musl does not define: no glibc
# feature is there.
# Code for an executable, not a library (-mno-shared): absolute addresses
# and direct calls (-mplt) rather than calls through the GOT; the linker
# puts a stub before each position-independent function of musl's libc.a
# that such code calls. About 4.5 KiB less of each program.
set(c_headers "-fno-pie -mno-shared -mplt -nostdinc -isystem ${musl_include} -isystem ${gcc_include}")
set(CMAKE_C_FLAGS_INIT "${c_headers}")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc -isystem ${cxx_include} -isystem ${cxx_include}/${CGIC_CROSS_TRIPLE} ${c_headers} \"-D__GLIBC_PREREQ(major,minor)=0\" -D__locale_t=locale_t")
# Static, with musl's start files and libc.a only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -specs=${musl_lib}/musl-gcc.specs")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-specs=${musl_lib}/musl-gcc.specs")
set(CGIC_STATIC_PROGRAMS ON CACHE BOOL "Programs linked fully static (checked by the tests)")
# Debian's libstdc++.a is built for glibc and does not link against musl:
# no page runner (it uses the C++ library; the pages do not).
set(CGIC_RUNNER OFF CACHE BOOL "Build the page runner cgic-run (needs the target's C++ library)")

list(APPEND CMAKE_FIND_ROOT_PATH ${musl_lib} ${musl_include})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static program needs nothing of this machine's MIPS tree: qemu-user
# runs it without -L.
find_program(CGIC_QEMU NAMES qemu-mipsel qemu-mipsel-static NO_CMAKE_FIND_ROOT_PATH)
if(CGIC_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CGIC_QEMU})
endif()

# Installed with the cgic package (<libdir>/cmake/cgic/toolchains/): a
# page built with this file finds the package it came with, wherever the
# staging tree lies.
get_filename_component(_cgic_package "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(EXISTS "${_cgic_package}/cgicConfig.cmake" AND NOT DEFINED cgic_DIR)
    set(cgic_DIR "${_cgic_package}" CACHE PATH "The cgic package of the toolchain file")
endif()
