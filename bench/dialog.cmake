# The console window taking a full listing of the largest inputs.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(bench_console ${CMAKE_CURRENT_SOURCE_DIR}/console_bench.cpp)
target_link_libraries(bench_console PRIVATE qimqt qimqt_views Qt6::Widgets benchmark::benchmark)
