add_executable(bench_varnalis ${CMAKE_CURRENT_LIST_DIR}/bench_varnalis.cpp)
target_include_directories(bench_varnalis PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_varnalis PRIVATE varnalis)
