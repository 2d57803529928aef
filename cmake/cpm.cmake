# The instruction exerciser run through kalomi-cpm: a long test that needs
# the third-party fixture beside the project and is skipped without it. The
# unit tests run the kalomi-cpm program too, so it is built before them.
if(KALOMI_TESTS AND TARGET kalomi-cpm)
  add_test(NAME cpm_zexdoc
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/core/check_zexdoc.sh
      $<TARGET_FILE:kalomi-cpm>
      ${CMAKE_SOURCE_DIR}/../shared/fixtures/zexdoc.com)
  set_tests_properties(cpm_zexdoc PROPERTIES
    LABELS long
    SKIP_RETURN_CODE 77
    TIMEOUT 3600)
  add_dependencies(kalomi_tests kalomi-cpm)
endif()
