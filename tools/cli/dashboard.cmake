target_sources(lumivar-cli PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CmdDashboard.cpp)
