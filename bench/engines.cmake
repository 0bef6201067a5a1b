# I-V-L sweep wall time against the floor of its waits, and the lifetime run's idle CPU.
add_executable(bench_engines ${CMAKE_CURRENT_LIST_DIR}/bench_engines.cpp)
target_link_libraries(bench_engines PRIVATE lumivar_core)
add_dependencies(bench_engines unit-sim)
