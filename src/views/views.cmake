target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainView.h
  ${CMAKE_CURRENT_LIST_DIR}/MainView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileDialogs.h
  ${CMAKE_CURRENT_LIST_DIR}/FileDialogs.cpp
)
