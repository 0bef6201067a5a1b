target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Clock.h
  ${CMAKE_CURRENT_LIST_DIR}/Clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ThreadWorker.h
  ${CMAKE_CURRENT_LIST_DIR}/ThreadWorker.cpp
)
