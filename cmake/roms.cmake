# Built-in ROMs: each src/bus/trs_rom*.z80 is assembled with pasmo and the
# binary becomes a generated C++ source defining the byte array and its size.
# Run with -P (ROM_NAME, ROM_BIN, ROM_CPP set) this file does that conversion.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${ROM_BIN} rom_hex HEX)
  string(LENGTH "${rom_hex}" rom_digits)
  math(EXPR rom_size "${rom_digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," rom_bytes "${rom_hex}")
  string(REPEAT "0x..," 16 rom_line)
  string(REGEX REPLACE "(${rom_line})" "\\1\n    " rom_bytes "${rom_bytes}")
  file(WRITE ${ROM_CPP}
    "// Generated from ${ROM_NAME}.z80 at build time.\n"
    "#include \"bus/trs_rom.h\"\n\n"
    "extern const unsigned char ${ROM_NAME}[] = {\n    ${rom_bytes}\n};\n"
    "extern const int ${ROM_NAME}_size = ${rom_size};\n")
  return()
endif()

find_program(PASMO pasmo REQUIRED)
set(KALOMI_ROM_DIR ${CMAKE_BINARY_DIR}/generated/bus)
file(MAKE_DIRECTORY ${KALOMI_ROM_DIR})
foreach(rom trs_rom1 trs_rom3 trs_rom4p)
  set(rom_src ${CMAKE_SOURCE_DIR}/src/bus/${rom}.z80)
  set(rom_bin ${KALOMI_ROM_DIR}/${rom}.bin)
  set(rom_cpp ${KALOMI_ROM_DIR}/${rom}.cpp)
  add_custom_command(
    OUTPUT ${rom_cpp}
    COMMAND ${PASMO} -I ${CMAKE_SOURCE_DIR}/src/bus ${rom_src} ${rom_bin}
    COMMAND ${CMAKE_COMMAND} -DROM_NAME=${rom} -DROM_BIN=${rom_bin}
            -DROM_CPP=${rom_cpp} -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${rom_src} ${CMAKE_SOURCE_DIR}/src/bus/trs_rom1.z80
            ${CMAKE_CURRENT_LIST_FILE}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/src/bus
    COMMENT "Assembling the built-in ROM ${rom}"
    VERBATIM)
  target_sources(kalomi_lib PRIVATE ${rom_cpp})
endforeach()
