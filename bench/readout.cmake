# Reading values off the lifetime plot at 16 curves x 1M points: lookup and hover time.
add_executable(bench_readout ${CMAKE_CURRENT_LIST_DIR}/bench_readout.cpp)
target_link_libraries(bench_readout PRIVATE lumivar_ui)
