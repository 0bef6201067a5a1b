# What durable lifetime rows cost per pass at 8 pixels.
add_executable(bench_lifetime_rows ${CMAKE_CURRENT_LIST_DIR}/bench_lifetime_rows.cpp)
target_link_libraries(bench_lifetime_rows PRIVATE lumivar_core)
