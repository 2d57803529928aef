# Z-80 programs of the cassette tests: every tests/storage/cassette_*.z80 is
# assembled with pasmo into generated/storage/<name>.h for the test binary.
if(KALOMI_TESTS)
  find_program(PASMO pasmo)
  file(GLOB KALOMI_CASSETTE_PROGRAMS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/storage/cassette_*.z80)
  set(KALOMI_CASSETTE_HEADERS "")
  if(PASMO)
    foreach(source ${KALOMI_CASSETTE_PROGRAMS})
      get_filename_component(name ${source} NAME_WE)
      set(bin ${CMAKE_BINARY_DIR}/generated/storage/${name}.bin)
      set(symbols ${CMAKE_BINARY_DIR}/generated/storage/${name}.sym)
      set(header ${CMAKE_BINARY_DIR}/generated/storage/${name}.h)
      add_custom_command(
        OUTPUT ${header}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/storage
        COMMAND ${PASMO} --bin ${source} ${bin} ${symbols}
        COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DBIN=${bin} -DSYMBOLS=${symbols} -DOUT=${header}
                -P ${CMAKE_SOURCE_DIR}/tests/input/bin2h.cmake
        DEPENDS ${source} ${CMAKE_SOURCE_DIR}/tests/input/bin2h.cmake
        COMMENT "Assembling ${name}.z80"
        VERBATIM)
      list(APPEND KALOMI_CASSETTE_HEADERS ${header})
    endforeach()
  else()
    message(WARNING "pasmo not found: the cassette tests that run Z-80 programs will be skipped")
  endif()
  function(kalomi_attach_cassette_programs)
    if(TARGET kalomi_tests AND KALOMI_CASSETTE_HEADERS)
      target_sources(kalomi_tests PRIVATE ${KALOMI_CASSETTE_HEADERS})
    endif()
  endfunction()
  cmake_language(DEFER CALL kalomi_attach_cassette_programs)
endif()
