# Checks that a library defines no name of its own in the global namespace
# beyond what the installed headers declare: the runtime's and helpers'
# internals live in cgic::detail (or have internal linkage), so a page may
# use any other name freely.
#   cmake -DLIBRARY=path -DNM=nm -DHEADERS="a.h|b.h" [-DALLOW="main"] -P check_public_names.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var LIBRARY NM HEADERS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "check_public_names: ${var} not given")
    endif()
endforeach()
get_filename_component(name "${LIBRARY}" NAME)
string(REPLACE "|" ";" headers "${HEADERS}")
string(REPLACE "|" ";" allowed "${ALLOW}")

# Every identifier of the headers' code (comments left out) is public.
foreach(header IN LISTS headers)
    file(READ ${header} text)
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
    string(REGEX REPLACE "//[^\n]*" " " text "${text}")
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" words "${text}")
    list(APPEND allowed ${words})
endforeach()
list(REMOVE_DUPLICATES allowed)

execute_process(COMMAND ${NM} -g --defined-only -C ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${NM} -g --defined-only -C ${LIBRARY} failed")
endif()
string(REPLACE ";" "\\;" symbols "${symbols}")
string(REPLACE "\n" ";" lines "${symbols}")
set(strays "")
set(count 0)
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
        continue()
    endif()
    set(symbol "${CMAKE_MATCH_1}")
    math(EXPR count "${count} + 1")
    # The scope a symbol is named in: drop what the compiler adds in front
    # ("vtable for ..."), template arguments, the parameters and a return
    # type, then take the outermost name.
    string(REGEX REPLACE "^((vtable|VTT|typeinfo|typeinfo name|guard variable|construction vtable) for |(non-)?virtual thunk to )+" ""
           scope "${symbol}")
    set(previous "")
    while(NOT scope STREQUAL previous)
        set(previous "${scope}")
        string(REGEX REPLACE "<[^<>]*>" "" scope "${scope}")
    endwhile()
    string(REGEX REPLACE "\\(.*" "" scope "${scope}")
    string(REGEX REPLACE ".* " "" scope "${scope}")
    string(REGEX REPLACE "::.*" "" scope "${scope}")
    string(REGEX REPLACE "^[*&]+" "" scope "${scope}")
    # Names the implementation reserves (compiler, sanitizers, std).
    if(scope MATCHES "^_[_A-Z]" OR scope STREQUAL "std")
        continue()
    endif()
    if(NOT scope IN_LIST allowed)
        list(APPEND strays "${symbol}")
    endif()
endforeach()
if(count EQUAL 0)
    message(FATAL_ERROR "${name}: no defined global symbol at all; not a library?")
endif()
if(strays)
    list(REMOVE_DUPLICATES strays)
    list(JOIN strays "\n  " listed)
    message(FATAL_ERROR "${name} defines names that no installed header declares:\n  ${listed}")
endif()
message(STATUS "${name}: ${count} global symbols, all declared by the installed headers")
