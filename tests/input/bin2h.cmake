# Turns an assembled test program and its symbol file into a C++ header:
# the bytes as NAME_program[], its length and one constant per label.
# Invoked as cmake -DNAME=... -DBIN=... -DSYMBOLS=... -DOUT=... -P bin2h.cmake
file(READ ${BIN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(LENGTH "${hex}" hex_length)
math(EXPR length "${hex_length} / 2")
set(text "// Generated from ${NAME}.z80; do not edit.\n#pragma once\n\n")
string(APPEND text "constexpr unsigned char ${NAME}_program[] = {${bytes}};\n")
string(APPEND text "constexpr int ${NAME}_length = ${length};\n")
file(STRINGS ${SYMBOLS} lines)
foreach(line ${lines})
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+EQU[ \t]+0*([0-9A-Fa-f]+)H")
    string(TOLOWER "${CMAKE_MATCH_1}" label)
    string(APPEND text "constexpr int ${NAME}_${label} = 0x${CMAKE_MATCH_2};\n")
  endif()
endforeach()
file(WRITE ${OUT} "${text}")
