# SPDX-License-Identifier: MIT
# Compiles SOURCE with -DREFUSED=NUMBER (COMPILER, INCLUDE_DIR) and passes when the compile fails
# and its first error says MESSAGE: a plain message must come first, not after errors from deep
# inside a routine.
execute_process(
    COMMAND "${COMPILER}" -std=c++17 -fsyntax-only "-DREFUSED=${NUMBER}" "-I${INCLUDE_DIR}" "${SOURCE}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(status EQUAL 0)
    message(FATAL_ERROR "case ${NUMBER} compiled, but must be refused")
endif()
string(REGEX MATCH "error: [^\n]*" first "${output}")
string(FIND "${first}" "${MESSAGE}" found)
if(found EQUAL -1)
    message(FATAL_ERROR "case ${NUMBER}: the first error is not \"${MESSAGE}\":\n${output}")
endif()
