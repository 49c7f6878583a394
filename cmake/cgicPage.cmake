# cgicPage.cmake - how a settings page is built: one definition for the
# project's own programs and for pages built against the installed package
# (cgicConfig.cmake includes this file).
#
#   find_package(cgic CONFIG REQUIRED)
#   cgic_add_page(mypage SOURCES mypage.cpp [LIBRARIES mylib...]
#                 [DESTINATION cgi-folder])
#
# The page links the runtime with its main() (cgic::cgic) and the device
# helpers (cgic::cgicommon), static or shared as the package was built,
# and is installed into the CGI folder (component "programs").
include_guard(GLOBAL)
include(GNUInstallDirs)

# The compile flags of everything built on the runtime: warnings, C++
# without exceptions or RTTI, one section per function and object for the
# linker's garbage collection, 64-bit file offsets and times on a 32-bit
# device (glibc 2.34 or newer; musl always has them). No unwind tables:
# nothing unwinds through a page (sanitizer builds keep them for their
# stack traces). Hidden visibility: a program exports nothing (on MIPS an
# executable would otherwise carry each global name in its dynamic symbol
# table, about 7 KiB), and a shared runtime exports only what its headers
# mark CGIC_API (with the shared runtime, a page's cgiMain too).
function(cgic_page_compile_flags target scope)
    target_compile_definitions(${target} ${scope} _FILE_OFFSET_BITS=64 _TIME_BITS=64)
    target_compile_options(${target} ${scope}
        -Wall -Wextra
        $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
        -ffunction-sections -fdata-sections
        -fvisibility=hidden $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
    if(NOT CGIC_SANITIZE AND NOT CGIC_FUZZ)
        target_compile_options(${target} ${scope}
            -fno-asynchronous-unwind-tables -fno-unwind-tables)
    endif()
endfunction()

# The link of a program or shared library on the runtime: by the C
# driver, so that nothing of libstdc++ or libm is needed at run time and
# the compiler's helper routines come from the static libgcc (the C++
# driver would take libgcc_s on MIPS); unused sections dropped; no padding
# between the code and data segments.
function(cgic_page_link_flags target)
    set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
    target_link_options(${target} PRIVATE
        -Wl,--gc-sections -Wl,--as-needed -Wl,-z,noseparate-code)
endfunction()

function(cgic_add_page name)
    cmake_parse_arguments(PARSE_ARGV 1 page "" "DESTINATION" "SOURCES;LIBRARIES")
    if(page_UNPARSED_ARGUMENTS OR NOT page_SOURCES)
        message(FATAL_ERROR "cgic_add_page(${name} SOURCES <file>... [LIBRARIES <lib>...] "
                "[DESTINATION <dir>]): ${page_UNPARSED_ARGUMENTS}")
    endif()
    add_executable(${name} ${page_SOURCES})
    target_compile_features(${name} PRIVATE cxx_std_20)
    target_link_libraries(${name} PRIVATE cgic::cgic cgic::cgicommon ${page_LIBRARIES})
    if(TARGET cgic_build_flags)
        # Inside the project: its options too (warnings as errors, sanitizers).
        target_link_libraries(${name} PRIVATE cgic_build_flags)
    else()
        cgic_page_compile_flags(${name} PRIVATE)
        # Smallest code when the build names no build type.
        if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
            target_compile_options(${name} PRIVATE -Os)
        endif()
    endif()
    cgic_page_link_flags(${name})
    set(destination ${page_DESTINATION})
    if(NOT destination)
        set(destination ${CGIC_CGI_BIN_DIR})
    endif()
    if(NOT destination)
        set(destination ${CMAKE_INSTALL_LIBDIR}/cgi-bin)
    endif()
    install(TARGETS ${name} RUNTIME DESTINATION ${destination} COMPONENT programs)
endfunction()
