# Benchmark of the keyboard matrix read (run build/bench_keyboard by hand).
add_executable(bench_keyboard ${CMAKE_SOURCE_DIR}/bench/input/bench_keyboard.cpp)
target_link_libraries(bench_keyboard PRIVATE kalomi_lib)
