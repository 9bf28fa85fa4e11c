# SPDX-License-Identifier: MIT
# The API reference: `cmake --build <build> --target docs` (or `make docs`) writes
# <build>/docs/html/index.html. Undocumented public routines fail the build.

find_package(Doxygen QUIET)
set(LOMIR_DOCS_OUTPUT_DIR "${PROJECT_BINARY_DIR}/docs")
configure_file("${PROJECT_SOURCE_DIR}/docs/Doxyfile.in" "${LOMIR_DOCS_OUTPUT_DIR}/Doxyfile" @ONLY)

if(DOXYGEN_FOUND)
    add_custom_target(docs
        COMMAND Doxygen::doxygen "${LOMIR_DOCS_OUTPUT_DIR}/Doxyfile"
        COMMAND "${CMAKE_COMMAND}" -E echo "lomir: API reference in ${LOMIR_DOCS_OUTPUT_DIR}/html/index.html"
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        COMMENT "Generating the API reference"
        VERBATIM)
else()
    add_custom_target(docs
        COMMAND "${CMAKE_COMMAND}" -E echo "lomir: doxygen is missing (Debian package doxygen)"
        COMMAND "${CMAKE_COMMAND}" -E false
        VERBATIM)
endif()
