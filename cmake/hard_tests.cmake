# Z-80 test programs of the hard-disk tests: every tests/storage/hard*.z80
# is assembled with pasmo into generated/storage/<name>.h for the test
# binary (the converter is the input tests' bin2h.cmake). The end-to-end
# hard-disk test also runs the emulator itself, which is built first.
if(KALOMI_TESTS)
  find_program(PASMO pasmo)
  file(GLOB KALOMI_HARD_PROGRAMS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/storage/hard*.z80)
  set(KALOMI_HARD_HEADERS "")
  if(PASMO)
    foreach(source ${KALOMI_HARD_PROGRAMS})
      get_filename_component(name ${source} NAME_WE)
      set(out ${CMAKE_BINARY_DIR}/generated/storage)
      add_custom_command(
        OUTPUT ${out}/${name}.h
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
        COMMAND ${PASMO} --bin ${source} ${out}/${name}.bin ${out}/${name}.sym
        COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DBIN=${out}/${name}.bin -DSYMBOLS=${out}/${name}.sym
                -DOUT=${out}/${name}.h -P ${CMAKE_SOURCE_DIR}/tests/input/bin2h.cmake
        DEPENDS ${source} ${CMAKE_SOURCE_DIR}/tests/input/bin2h.cmake
        COMMENT "Assembling ${name}.z80"
        VERBATIM)
      list(APPEND KALOMI_HARD_HEADERS ${out}/${name}.h)
    endforeach()
  else()
    message(WARNING "pasmo not found: the hard-disk tests that run Z-80 programs will be skipped")
  endif()
  function(kalomi_attach_hard_programs)
    if(TARGET kalomi_tests)
      if(KALOMI_HARD_HEADERS)
        target_sources(kalomi_tests PRIVATE ${KALOMI_HARD_HEADERS})
      endif()
      add_dependencies(kalomi_tests kalomi)
    endif()
  endfunction()
  cmake_language(DEFER CALL kalomi_attach_hard_programs)
endif()
