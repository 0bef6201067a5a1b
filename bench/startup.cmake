# startup-bench: time from launching lumivar to its main window's first paint.
add_executable(startup-bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
target_link_libraries(startup-bench PRIVATE Qt5::Core)
add_dependencies(startup-bench lumivar)
