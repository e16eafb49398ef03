# The stages of a comparison run, and the program timed against diff (compare_with_diff.sh).
add_executable(bench_engine ${CMAKE_CURRENT_SOURCE_DIR}/engine_bench.cpp)
target_include_directories(bench_engine PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(bench_engine PRIVATE qimengine qimmem benchmark::benchmark)
