# Z-80 test programs of the video tests: every tests/video/*.z80 is
# assembled with pasmo into generated/video/<name>.h for the test binary.
if(KALOMI_TESTS)
  find_program(PASMO pasmo)
  file(GLOB KALOMI_VIDEO_PROGRAMS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/video/*.z80)
  set(KALOMI_VIDEO_HEADERS "")
  if(PASMO)
    foreach(source ${KALOMI_VIDEO_PROGRAMS})
      get_filename_component(name ${source} NAME_WE)
      set(bin ${CMAKE_BINARY_DIR}/generated/video/${name}.bin)
      set(symbols ${CMAKE_BINARY_DIR}/generated/video/${name}.sym)
      set(header ${CMAKE_BINARY_DIR}/generated/video/${name}.h)
      add_custom_command(
        OUTPUT ${header}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/video
        COMMAND ${PASMO} --bin ${source} ${bin} ${symbols}
        COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DBIN=${bin} -DSYMBOLS=${symbols} -DOUT=${header}
                -P ${CMAKE_SOURCE_DIR}/tests/input/bin2h.cmake
        DEPENDS ${source} ${CMAKE_SOURCE_DIR}/tests/input/bin2h.cmake
        COMMENT "Assembling ${name}.z80"
        VERBATIM)
      list(APPEND KALOMI_VIDEO_HEADERS ${header})
    endforeach()
  else()
    message(WARNING "pasmo not found: the video tests that run Z-80 programs will be skipped")
  endif()
  function(kalomi_attach_video_programs)
    if(TARGET kalomi_tests AND KALOMI_VIDEO_HEADERS)
      target_sources(kalomi_tests PRIVATE ${KALOMI_VIDEO_HEADERS})
    endif()
  endfunction()
  cmake_language(DEFER CALL kalomi_attach_video_programs)
endif()
