# SPDX-License-Identifier: MIT
# cmake -D INCLUDE_DIR=<library/include> -P umbrella.cmake: fails unless lomir/lomir.h includes
# every other public header of lomir/ (the headers in detail/ are internal).
get_filename_component(INCLUDE_DIR "${INCLUDE_DIR}" ABSOLUTE)
file(READ "${INCLUDE_DIR}/lomir/lomir.h" umbrella)
file(GLOB headers RELATIVE "${INCLUDE_DIR}/lomir" "${INCLUDE_DIR}/lomir/*.h")
set(missing "")
foreach(header IN LISTS headers)
    if(NOT header STREQUAL "lomir.h" AND NOT umbrella MATCHES "#include \"${header}\"")
        list(APPEND missing "${header}")
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "lomir/lomir.h does not include: ${missing}")
endif()
list(LENGTH headers count)
math(EXPR count "${count} - 1")
message(STATUS "lomir/lomir.h includes all ${count} other public headers")
