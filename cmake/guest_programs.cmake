# The guest programs that kalomi-disk places on a DOS disk: every
# src/disktool/PROGRAM.z80 that includes guest_dos.z80 is assembled once for
# LS-DOS 6 (PROGRAM6) and once for LDOS 5 (PROGRAM5) into a generated source
# that defines its bytes, its size and its labels for
# disktool/guest_programs.h.
find_program(PASMO pasmo REQUIRED)
set(guest_dir ${CMAKE_SOURCE_DIR}/src/disktool)
set(guest_out ${CMAKE_BINARY_DIR}/generated/disktool)
foreach(program import export)
  foreach(dos 5 6)
    set(name ${program}${dos})
    if(dos EQUAL 6)
      set(lsdos6 1)
    else()
      set(lsdos6 0)
    endif()
    set(wrapper ${guest_out}/${name}.z80)
    file(MAKE_DIRECTORY ${guest_out})
    file(CONFIGURE OUTPUT ${wrapper}
         CONTENT "; Generated: ${program}.z80 for ${dos}.\nLSDOS6  equ     ${lsdos6}\n        include \"${program}.z80\"\n")
    kalomi_assemble(${name}
      SOURCE ${wrapper}
      OUTPUT ${guest_out}/${name}.cpp
      HEADER disktool/guest_programs.h
      SYMBOLS
      INCLUDE_DIR ${guest_dir}
      DEPENDS ${guest_dir}/${program}.z80 ${guest_dir}/guest_dos.z80)
    target_sources(kalomi_lib PRIVATE ${guest_out}/${name}.cpp)
  endforeach()
endforeach()
