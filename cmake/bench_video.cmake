# Benchmark of the text display (run build/bench_video by hand).
add_executable(bench_video ${CMAKE_SOURCE_DIR}/bench/video/bench_video.cpp)
target_link_libraries(bench_video PRIVATE kalomi_lib)
