target_sources(lumivar-cli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CmdAnalyseLifetime.h
  ${CMAKE_CURRENT_LIST_DIR}/CmdAnalyseLifetime.cpp
)
