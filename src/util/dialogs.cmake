# The file and profile dialogs of FileFunctions (they need QtWidgets).
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FileDialogs.h
  ${CMAKE_CURRENT_LIST_DIR}/FileDialogs.cpp)
