# The lifetime figures: refit cost per pass at 1k, 100k and 1M passes.
add_executable(bench_lifetimefigures ${CMAKE_CURRENT_LIST_DIR}/bench_lifetimefigures.cpp)
target_link_libraries(bench_lifetimefigures PRIVATE lumivar_core)
