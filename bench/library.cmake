# The record list library under the comparison program's own pattern of use.
add_executable(bench_library ${CMAKE_CURRENT_SOURCE_DIR}/library_bench.cpp)
target_link_libraries(bench_library PRIVATE qimmem benchmark::benchmark benchmark::benchmark_main)
