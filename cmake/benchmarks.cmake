# Benchmarks run by hand: every bench/AREA/bench_NAME.cpp becomes the program
# build/bench_NAME. Those that need the third-party fixtures find them in
# KALOMI_FIXTURE_DIR, the project's own files below KALOMI_SOURCE_DIR. Every bench/AREA/NAME.z80 is a guest program that the
# benchmarks include as "AREA/NAME.h", its bytes and labels; headers in
# bench/ itself are shared by benchmarks of several areas.
find_program(PASMO pasmo REQUIRED)
set(KALOMI_BENCH_GENERATED ${CMAKE_BINARY_DIR}/generated/bench)
file(GLOB KALOMI_BENCH_PROGRAMS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*/*.z80)
set(KALOMI_BENCH_HEADERS)
foreach(source ${KALOMI_BENCH_PROGRAMS})
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(area_dir ${source} DIRECTORY)
  get_filename_component(area ${area_dir} NAME)
  set(header ${KALOMI_BENCH_GENERATED}/${area}/${name}.h)
  kalomi_assemble(${name} SOURCE ${source} OUTPUT ${header} SYMBOLS INCLUDE_DIR ${area_dir})
  list(APPEND KALOMI_BENCH_HEADERS ${header})
endforeach()
# One target assembles them, so that parallel builds of the benchmarks do
# not run the same rule twice.
add_custom_target(kalomi_bench_programs DEPENDS ${KALOMI_BENCH_HEADERS})

file(GLOB KALOMI_BENCHMARKS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*/bench_*.cpp)
foreach(source ${KALOMI_BENCHMARKS})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  add_dependencies(${name} kalomi_bench_programs)
  target_link_libraries(${name} PRIVATE kalomi_lib)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench ${KALOMI_BENCH_GENERATED})
  target_compile_definitions(${name} PRIVATE KALOMI_FIXTURE_DIR="${CMAKE_SOURCE_DIR}/../shared/fixtures"
    KALOMI_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endforeach()
