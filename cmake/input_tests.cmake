# Z-80 test programs of the input tests: every tests/input/*.z80 is
# assembled with pasmo into generated/input/<name>.h for the test binary.
if(KALOMI_TESTS)
  find_program(PASMO pasmo)
  file(GLOB KALOMI_INPUT_PROGRAMS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/input/*.z80)
  set(KALOMI_INPUT_HEADERS "")
  if(PASMO)
    foreach(source ${KALOMI_INPUT_PROGRAMS})
      get_filename_component(name ${source} NAME_WE)
      set(bin ${CMAKE_BINARY_DIR}/generated/input/${name}.bin)
      set(symbols ${CMAKE_BINARY_DIR}/generated/input/${name}.sym)
      set(header ${CMAKE_BINARY_DIR}/generated/input/${name}.h)
      add_custom_command(
        OUTPUT ${header}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/input
        COMMAND ${PASMO} --bin ${source} ${bin} ${symbols}
        COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DBIN=${bin} -DSYMBOLS=${symbols} -DOUT=${header}
                -P ${CMAKE_SOURCE_DIR}/tests/input/bin2h.cmake
        DEPENDS ${source} ${CMAKE_SOURCE_DIR}/tests/input/bin2h.cmake
        COMMENT "Assembling ${name}.z80"
        VERBATIM)
      list(APPEND KALOMI_INPUT_HEADERS ${header})
    endforeach()
  else()
    message(WARNING "pasmo not found: the input tests that run Z-80 programs will be skipped")
  endif()
  # The test binary is defined after the fragments; attach the headers once
  # it exists so that they are built before it.
  function(kalomi_attach_input_programs)
    if(TARGET kalomi_tests AND KALOMI_INPUT_HEADERS)
      target_sources(kalomi_tests PRIVATE ${KALOMI_INPUT_HEADERS})
    endif()
  endfunction()
  cmake_language(DEFER CALL kalomi_attach_input_programs)
endif()
