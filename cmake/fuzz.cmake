# libFuzzer targets: every fuzz/fuzz_*.cpp becomes one executable.
# Configure with CC=clang CXX=clang++ -DKALOMI_FUZZ=ON; the whole library is
# then instrumented for coverage and built with ASan and UBSan. Undefined
# behaviour aborts, so that the fuzzer reports it as a finding instead of
# printing it and going on. The targets share the tests' file helpers.
if(KALOMI_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KALOMI_FUZZ needs clang (CXX=clang++)")
  endif()
  set(KALOMI_FUZZ_SANITIZERS -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_compile_options(kalomi_lib PRIVATE -fsanitize=fuzzer-no-link,address,undefined ${KALOMI_FUZZ_SANITIZERS})
  # Everything that links the instrumented library needs the sanitizer runtimes.
  target_link_options(kalomi_lib INTERFACE -fsanitize=address,undefined)
  file(GLOB KALOMI_FUZZERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/fuzz_*.cpp)
  foreach(source ${KALOMI_FUZZERS})
    get_filename_component(name ${source} NAME_WE)
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined ${KALOMI_FUZZ_SANITIZERS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE kalomi_lib)
  endforeach()
endif()
