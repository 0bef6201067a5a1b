# The lifetime plot with runs of millions of points: pass + redraw time and peak memory.
add_executable(bench_lifetimeplot ${CMAKE_CURRENT_LIST_DIR}/bench_lifetimeplot.cpp)
target_link_libraries(bench_lifetimeplot PRIVATE lumivar_ui)
