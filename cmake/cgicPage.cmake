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
# The script that runs one case of cgic_add_page_test, beside this file.
set_property(GLOBAL PROPERTY CGIC_PAGE_TEST_RUNNER "${CMAKE_CURRENT_LIST_DIR}/cgicPageTest.cmake")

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
#
# On MIPS (no RELRO there) also a common page size of 16 bytes: with the
# default 4 KiB the linker starts the data segment on a fresh 4 KiB page of
# the file whenever that spares the running program one page of address
# space (the signal-safe table of upload files in .bss makes it so), and
# pads the file with up to 4 KiB of zeros. So the data follows the code at
# once in the file, as it should on the device's flash.
function(cgic_page_link_flags target)
    set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
    target_link_options(${target} PRIVATE
        -Wl,--gc-sections -Wl,--as-needed -Wl,-z,noseparate-code)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^mips")
        target_link_options(${target} PRIVATE -Wl,-z,common-page-size=16)
    endif()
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
    # With the shared runtime the page finds the libraries relative to
    # itself once installed (pages and libraries below one prefix), so the
    # tree runs wherever it lies, without LD_LIBRARY_PATH.
    get_target_property(runtime_type cgic::cgicommon TYPE)
    if(runtime_type STREQUAL "SHARED_LIBRARY")
        set(library_dir ${CGIC_LIB_DIR})
        if(NOT library_dir)
            set(library_dir ${CMAKE_INSTALL_LIBDIR})
        endif()
        foreach(dir destination library_dir)
            if(IS_ABSOLUTE "${${dir}}")
                set(${dir}_path "${${dir}}")
            else()
                set(${dir}_path "${CMAKE_INSTALL_PREFIX}/${${dir}}")
            endif()
        endforeach()
        file(RELATIVE_PATH run_path "${destination_path}" "${library_dir_path}")
        string(REGEX REPLACE "/+$" "" run_path "${run_path}")
        if(run_path)
            set(run_path "/${run_path}")
        endif()
        set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN${run_path}")
    endif()
    install(TARGETS ${name} RUNTIME DESTINATION ${destination} COMPONENT programs)
endfunction()

# `text` as one bracket argument of CMake code, in `out`.
function(_cgic_bracket out text)
    set(equals "=")
    while(text MATCHES "]${equals}]")
        string(APPEND equals "=")
    endwhile()
    set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

# ";", "[" and "]" stand in for themselves as bytes 1 to 3 while a case
# is a CMake list of words, and a backslash as byte 4 (an ordinary
# character in a case, not an escape).
macro(_cgic_masks semicolon open close backslash)
    string(ASCII 1 ${semicolon})
    string(ASCII 2 ${open})
    string(ASCII 3 ${close})
    string(ASCII 4 ${backslash})
endmacro()
function(_cgic_unmask out text)
    _cgic_masks(semicolon open close backslash)
    string(REPLACE "${semicolon}" ";" text "${text}")
    string(REPLACE "${open}" "[" text "${text}")
    string(REPLACE "${close}" "]" text "${text}")
    string(REPLACE "${backslash}" "\\" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# cgic_add_page_test(page CASES file [LABELS label...]): one ctest test
# per case of `file`, named page.<case>. A case is one line of words,
# quoted with '...' or "..." as in the shell (a backslash is an ordinary
# character):
#
#   name  cgic-run flags...  ->  status  [pattern]
#
# The page runs once through cgic-run with the flags (in the folder of
# the file, so -F x=@file names a file beside it); the test passes when it
# exits with `status` and its reply (header block and body) matches the
# CMake regular expression `pattern` (\r, \n and \t stand for CR, LF
# and tab). Blank lines and lines starting with
# # are left out. In a cross build cgic-run and the page run through
# CMAKE_CROSSCOMPILING_EMULATOR; without one no test is added.
function(cgic_add_page_test page)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "CASES" "LABELS")
    if(arg_UNPARSED_ARGUMENTS OR NOT arg_CASES OR NOT TARGET ${page})
        message(FATAL_ERROR "cgic_add_page_test(<page target> CASES <file> [LABELS <label>...]): "
                "${page} ${arg_UNPARSED_ARGUMENTS}")
    endif()
    get_filename_component(cases "${arg_CASES}" ABSOLUTE)
    get_filename_component(folder "${cases}" DIRECTORY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${cases}")
    if(NOT TARGET cgic::cgic-run)
        message(WARNING "cgic_add_page_test(${page}): the package has no cgic-run "
                "(built with CGIC_RUNNER=OFF); its cases are not added")
        return()
    endif()
    set(emulator "")
    if(CMAKE_CROSSCOMPILING)
        if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
            message(WARNING "cgic_add_page_test(${page}): no CMAKE_CROSSCOMPILING_EMULATOR "
                    "to run the cross-built page; its cases are not added")
            return()
        endif()
        set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
    endif()
    get_property(runner GLOBAL PROPERTY CGIC_PAGE_TEST_RUNNER)
    set(launcher "")
    foreach(word IN LISTS emulator)
        _cgic_bracket(word "${word}")
        string(APPEND launcher " ${word}")
    endforeach()
    _cgic_masks(semicolon open close backslash)
    file(READ "${cases}" text)
    set(names "")
    set(number 0)
    while(NOT text STREQUAL "")
        string(FIND "${text}" "\n" end)
        if(end LESS 0)
            string(LENGTH "${text}" end)
        endif()
        string(SUBSTRING "${text}" 0 ${end} line)
        math(EXPR next "${end} + 1")
        string(SUBSTRING "${text}" ${next} -1 text)
        math(EXPR number "${number} + 1")
        string(STRIP "${line}" line)
        if(line STREQUAL "" OR line MATCHES "^#")
            continue()
        endif()
        string(REPLACE ";" "${semicolon}" line "${line}")
        string(REPLACE "[" "${open}" line "${line}")
        string(REPLACE "]" "${close}" line "${line}")
        string(REPLACE "\\" "${backslash}" line "${line}")
        separate_arguments(words UNIX_COMMAND "${line}")
        list(FIND words "->" arrow)
        list(LENGTH words count)
        math(EXPR after "${count} - ${arrow}")
        if(arrow LESS 1 OR after LESS 2 OR after GREATER 3)
            message(FATAL_ERROR "${cases}:${number}: a case is "
                    "'name flags... -> status [pattern]'")
        endif()
        list(GET words 0 name)
        math(EXPR at "${arrow} + 1")
        list(GET words ${at} status)
        if(NOT name MATCHES "^[A-Za-z0-9_.-]+$" OR NOT status MATCHES "^[0-9]+$"
           OR status GREATER 255)
            message(FATAL_ERROR "${cases}:${number}: a case is named with letters, digits, "
                    "'_', '.' and '-' and expects an exit status from 0 to 255")
        endif()
        if(name IN_LIST names)
            message(FATAL_ERROR "${cases}:${number}: a second case named ${name}")
        endif()
        list(APPEND names ${name})
        set(pattern "")
        if(after EQUAL 3)
            list(GET words -1 pattern)
            _cgic_unmask(pattern "${pattern}")
            _cgic_bracket(pattern "${pattern}")
            string(REPLACE "$<" "$<1:$><" pattern "${pattern}")
            set(pattern "set(PATTERN ${pattern})")
        endif()
        # The flags as they were written, each kept whole as a bracket
        # argument of add_test.
        set(flags "")
        math(EXPR last "${arrow} - 1")
        foreach(at RANGE 1 ${last})
            if(at GREATER 0 AND at LESS arrow) # none when RANGE 1 0 counts down
                list(GET words ${at} word)
                _cgic_unmask(word "${word}")
                _cgic_bracket(word "${word}")
                string(REPLACE "$<" "$<1:$><" word "${word}") # no generator expression
                string(APPEND flags " ${word}")
            endif()
        endforeach()
        # The case as a script of its own (the command line of cmake -P
        # would take the emulator's options as its own).
        set(script "${CMAKE_CURRENT_BINARY_DIR}/cgic_page_tests/${page}.${name}.cmake")
        file(GENERATE OUTPUT "${script}" CONTENT "set(STATUS ${status})
${pattern}
macro(cgic_page_test_run file)
    execute_process(COMMAND${launcher} [==[$<TARGET_FILE:cgic::cgic-run>]==]${flags}
                            --${launcher} [==[$<TARGET_FILE:${page}>]==]
                    RESULT_VARIABLE status OUTPUT_FILE \"\${file}\")
endmacro()
include([==[${runner}]==])
")
        add_test(NAME ${page}.${name} COMMAND ${CMAKE_COMMAND} -P "${script}"
                 WORKING_DIRECTORY "${folder}")
        if(arg_LABELS)
            set_tests_properties(${page}.${name} PROPERTIES LABELS "${arg_LABELS}")
        endif()
    endwhile()
    if(NOT names)
        message(FATAL_ERROR "${cases}: no case")
    endif()
endfunction()
