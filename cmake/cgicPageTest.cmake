# cgicPageTest.cmake - the check of one case of cgic_add_page_test
# (cgicPage.cmake), included by the case's script, which sets STATUS and
# (when the case has one) PATTERN and defines cgic_page_test_run(file):
# cgic-run with the case's flags and the page, its output into `file`.
# Shows the reply and fails unless the page exits with STATUS and the
# reply matches PATTERN (a CMake regular expression in which \r, \n and
# \t stand for CR, LF and tab).

# The reply through a file, read byte for byte: execute_process and a
# plain file(READ) drop the CR of each CR LF of the header block.
set(folder "$ENV{TMPDIR}")
if(NOT folder)
    set(folder /tmp)
endif()
string(RANDOM LENGTH 16 name)
set(file "${folder}/cgic-page-test-${name}")
cgic_page_test_run("${file}")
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
