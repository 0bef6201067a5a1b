# The Lifetime tab soaked for thousands of passes: memory, descriptors, threads, rows on disk.
add_executable(bench_lifetime_soak ${CMAKE_CURRENT_LIST_DIR}/bench_lifetime_soak.cpp)
target_link_libraries(bench_lifetime_soak PRIVATE lumivar_ui)
add_dependencies(bench_lifetime_soak unit-sim)
