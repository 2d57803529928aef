# Benchmark of a floppy boot (run build/bench_disk_boot by hand).
add_executable(bench_disk_boot ${CMAKE_SOURCE_DIR}/bench/storage/bench_disk_boot.cpp)
target_link_libraries(bench_disk_boot PRIVATE kalomi_lib)
target_compile_definitions(bench_disk_boot PRIVATE KALOMI_FIXTURE_DIR="${CMAKE_SOURCE_DIR}/../shared/fixtures")
