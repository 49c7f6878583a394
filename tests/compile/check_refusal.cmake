# check_refusal.cmake - a snippet compiles as it is, and each of its
# misuses (-DCGIC_MISUSE=1..COUNT) is refused by the compiler, naming a
# deleted function or finding no function that takes it.
#   cmake -DCOMPILER=<c++> -DSOURCE=<file> -DINCLUDES=<dir;dir> -DCOUNT=<n>
#         -P check_refusal.cmake
set(flags -std=c++20 -fsyntax-only -fno-exceptions -fno-rtti -Wall -Wextra -Werror)
foreach(dir IN LISTS INCLUDES)
    list(APPEND flags -I${dir})
endforeach()
execute_process(COMMAND ${COMPILER} ${flags} ${SOURCE}
    RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the right uses do not compile:\n${errors}")
endif()
foreach(misuse RANGE 1 ${COUNT})
    execute_process(COMMAND ${COMPILER} ${flags} -DCGIC_MISUSE=${misuse} ${SOURCE}
        RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(result EQUAL 0)
        message(FATAL_ERROR "misuse ${misuse} compiles")
    elseif(NOT errors MATCHES "deleted|no matching function")
        message(FATAL_ERROR "misuse ${misuse} fails for another reason:\n${errors}")
    endif()
endforeach()
message(STATUS "the right uses compile; ${COUNT} misuses are refused")
