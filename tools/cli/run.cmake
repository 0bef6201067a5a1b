target_sources(lumivar-cli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CmdRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunConsole.h
  ${CMAKE_CURRENT_LIST_DIR}/RunConsole.cpp
)
