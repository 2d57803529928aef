# Benchmark of the hi-res graphics board (run build/bench_grafyx by hand).
add_executable(bench_grafyx ${CMAKE_SOURCE_DIR}/bench/video/bench_grafyx.cpp)
target_link_libraries(bench_grafyx PRIVATE kalomi_lib)
