# Benchmark of the cassette port and the sound (run build/bench_cassette by hand).
add_executable(bench_cassette ${CMAKE_SOURCE_DIR}/bench/storage/bench_cassette.cpp)
target_link_libraries(bench_cassette PRIVATE kalomi_lib)
