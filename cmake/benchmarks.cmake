# Benchmarks run by hand: every bench/AREA/bench_NAME.cpp becomes the program
# build/bench_NAME. Those that need the third-party fixtures find them in
# KALOMI_FIXTURE_DIR.
file(GLOB KALOMI_BENCHMARKS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*/bench_*.cpp)
foreach(source ${KALOMI_BENCHMARKS})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE kalomi_lib)
  target_compile_definitions(${name} PRIVATE KALOMI_FIXTURE_DIR="${CMAKE_SOURCE_DIR}/../shared/fixtures")
endforeach()
