# Built-in ROMs: each src/bus/trs_rom*.z80 is assembled into a generated
# source that defines its bytes and size for bus/trs_rom.h (trs_rom3.z80
# includes trs_rom1.z80).
find_program(PASMO pasmo REQUIRED)
foreach(rom trs_rom1 trs_rom3 trs_rom4p)
  set(rom_cpp ${CMAKE_BINARY_DIR}/generated/bus/${rom}.cpp)
  kalomi_assemble(${rom}
    SOURCE ${CMAKE_SOURCE_DIR}/src/bus/${rom}.z80
    OUTPUT ${rom_cpp}
    HEADER bus/trs_rom.h
    INCLUDE_DIR ${CMAKE_SOURCE_DIR}/src/bus
    DEPENDS ${CMAKE_SOURCE_DIR}/src/bus/trs_rom1.z80)
  target_sources(kalomi_lib PRIVATE ${rom_cpp})
endforeach()
