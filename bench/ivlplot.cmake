# The I-V-L plot's live modes at 8 pixels x 400 points: redraw time per point; screenshots.
add_executable(bench_ivlplot ${CMAKE_CURRENT_LIST_DIR}/bench_ivlplot.cpp)
target_link_libraries(bench_ivlplot PRIVATE lumivar_ui)
