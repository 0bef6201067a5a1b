# The cost of publishing a lifetime pass to a broker on loopback.
add_executable(bench_telemetry ${CMAKE_CURRENT_LIST_DIR}/bench_telemetry.cpp)
target_link_libraries(bench_telemetry PRIVATE lumivar_core)
