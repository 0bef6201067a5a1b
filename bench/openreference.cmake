# Opening a 10M-row lifetime pixel file as a reference: time, peak memory, first draw.
add_executable(bench_openreference ${CMAKE_CURRENT_LIST_DIR}/bench_openreference.cpp)
target_link_libraries(bench_openreference PRIVATE lumivar_ui)
