# cgicPageTest.cmake - one case of cgic_add_page_test (cgicPage.cmake):
#   cmake -DSTATUS=n [-DPATTERN=regex] -P cgicPageTest.cmake -- command...
# runs the command (cgic-run with its flags and the page), shows its
# output and fails unless it exits with STATUS and its output matches
# PATTERN (a CMake regular expression in which \r, \n and \t stand for
# CR, LF and tab).
set(command "")
set(words OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(at RANGE ${last})
    if(words)
        # Each word whole, whatever it holds (";" too).
        set(word "${CMAKE_ARGV${at}}")
        set(equals "=")
        while(word MATCHES "]${equals}]")
            string(APPEND equals "=")
        endwhile()
        string(APPEND command " [${equals}[${word}]${equals}]")
    elseif(CMAKE_ARGV${at} STREQUAL "--")
        set(words ON)
    endif()
endforeach()
if(command STREQUAL "" OR NOT DEFINED STATUS)
    message(FATAL_ERROR "usage: cmake -DSTATUS=n [-DPATTERN=regex] -P cgicPageTest.cmake -- command...")
endif()
# The reply through a file, read byte for byte: execute_process and a
# plain file(READ) drop the CR of each CR LF of the header block.
set(folder "$ENV{TMPDIR}")
if(NOT folder)
    set(folder /tmp)
endif()
string(RANDOM LENGTH 16 name)
set(file "${folder}/cgic-page-test-${name}")
cmake_language(EVAL CODE
    "execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_FILE [==[${file}]==])")
file(READ "${file}" hex HEX)
file(REMOVE "${file}")
string(REGEX REPLACE "(..)" "\\1;" hex "${hex}")
set(codes "")
foreach(byte IN LISTS hex)
    if(byte MATCHES "^..$" AND NOT byte STREQUAL "00") # a CMake string holds no NUL
        math(EXPR code "0x${byte}")
        list(APPEND codes ${code})
    endif()
endforeach()
set(reply "")
if(codes)
    string(ASCII ${codes} reply)
endif()
message("${reply}")
if(NOT status STREQUAL STATUS)
    message(FATAL_ERROR "exit status ${status}, expected ${STATUS}")
endif()
string(REPLACE "\\r" "\r" expected "${PATTERN}")
string(REPLACE "\\n" "\n" expected "${expected}")
string(REPLACE "\\t" "\t" expected "${expected}")
if(DEFINED PATTERN AND NOT reply MATCHES "${expected}")
    message(FATAL_ERROR "the reply does not match ${PATTERN}")
endif()
