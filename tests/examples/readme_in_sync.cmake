# SPDX-License-Identifier: MIT
# Passes when the C++ block under "## Example" in README is the code of SOURCE (after its first
# three lines: the licence line, the comment that names the README and a blank line).
file(READ "${README}" readme)
file(READ "${SOURCE}" source)
string(FIND "${readme}" "## Example" at)
string(SUBSTRING "${readme}" ${at} -1 readme)
string(FIND "${readme}" "```cpp\n" begin)
math(EXPR begin "${begin} + 7")
string(SUBSTRING "${readme}" ${begin} -1 readme)
string(FIND "${readme}" "```\n" end)
string(SUBSTRING "${readme}" 0 ${end} block)
string(REGEX REPLACE "^[^\n]*\n[^\n]*\n\n" "" code "${source}")
if(NOT block STREQUAL code)
    message(FATAL_ERROR "the example of README.md and ${SOURCE} differ")
endif()
