# Z-80 programs assembled at build time and turned into C++: the bytes as
# NAME[], their count as NAME_size and, from the assembler's symbol file, one
# NAME_label constant per label.
#
# Run as a script, this file does the conversion:
#   cmake -DNAME=... -DBIN=... -DOUT=... [-DSYMBOLS=...] [-DHEADER=...] -P bin2src.cmake
# With HEADER (the header that declares them), OUT is a source file that
# defines NAME and NAME_size for the linker; without it, OUT is a header of
# constexpr values for the one program that includes it.
#
# Included by the build, it defines kalomi_assemble(), which adds the rule
# that assembles a program with pasmo and converts it.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${BIN} hex HEX)
  string(LENGTH "${hex}" digits)
  if(digits EQUAL 0)
    message(FATAL_ERROR "${BIN} is empty: ${NAME}.z80 assembled to nothing")
  endif()
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x..," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  string(REGEX REPLACE "\n    $" "" bytes "${bytes}")

  set(text "// Generated from ${NAME}.z80 at build time; do not edit.\n")
  if(HEADER)
    string(APPEND text "#include \"${HEADER}\"\n\n")
    set(linkage "extern const")
  else()
    string(APPEND text "#pragma once\n\n")
    set(linkage "constexpr")
  endif()
  string(APPEND text "${linkage} unsigned char ${NAME}[] = {\n    ${bytes}\n};\n")
  string(APPEND text "${linkage} int ${NAME}_size = ${size};\n")
  if(SYMBOLS)
    file(STRINGS ${SYMBOLS} symbol_lines)
    foreach(symbol_line ${symbol_lines})
      if(symbol_line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+EQU[ \t]+0*([0-9A-Fa-f]+)H")
        string(TOLOWER "${CMAKE_MATCH_1}" label)
        string(APPEND text "${linkage} int ${NAME}_${label} = 0x${CMAKE_MATCH_2};\n")
      endif()
    endforeach()
  endif()
  file(WRITE ${OUT} "${text}")
  return()
endif()

set(KALOMI_BIN2SRC ${CMAKE_CURRENT_LIST_FILE})

# kalomi_assemble(NAME SOURCE file.z80 OUTPUT file [HEADER header] [SYMBOLS]
#                 [INCLUDE_DIR dir] [DEPENDS file...])
# Assembles SOURCE with ${PASMO} into OUTPUT as described above; SYMBOLS adds
# the label constants, INCLUDE_DIR is searched by the program's INCLUDEs and
# DEPENDS names the files they read.
function(kalomi_assemble name)
  cmake_parse_arguments(arg "SYMBOLS" "SOURCE;OUTPUT;HEADER;INCLUDE_DIR" "DEPENDS" ${ARGN})
  get_filename_component(dir ${arg_OUTPUT} DIRECTORY)
  set(bin ${dir}/${name}.bin)
  set(assemble ${PASMO})
  if(arg_INCLUDE_DIR)
    list(APPEND assemble -I ${arg_INCLUDE_DIR})
  endif()
  list(APPEND assemble --bin ${arg_SOURCE} ${bin})
  set(convert -DNAME=${name} -DBIN=${bin} -DOUT=${arg_OUTPUT})
  if(arg_SYMBOLS)
    list(APPEND assemble ${dir}/${name}.sym)
    list(APPEND convert -DSYMBOLS=${dir}/${name}.sym)
  endif()
  if(arg_HEADER)
    list(APPEND convert -DHEADER=${arg_HEADER})
  endif()
  add_custom_command(
    OUTPUT ${arg_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${assemble}
    COMMAND ${CMAKE_COMMAND} ${convert} -P ${KALOMI_BIN2SRC}
    DEPENDS ${arg_SOURCE} ${arg_DEPENDS} ${KALOMI_BIN2SRC}
    COMMENT "Assembling ${name}.z80"
    VERBATIM)
endfunction()
