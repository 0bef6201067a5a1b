# Wall time of the test-system search: 32 silent serial candidates and 4 simulated network units.
add_executable(bench_search ${CMAKE_CURRENT_LIST_DIR}/bench_search.cpp)
target_link_libraries(bench_search PRIVATE lumivar_core Qt5::Network)
if(TARGET unit-sim)
  add_dependencies(bench_search unit-sim)
endif()
