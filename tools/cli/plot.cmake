# `plot` draws with the window's plot classes, offscreen: it needs the widget library.
target_sources(lumivar-cli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CmdPlot.cpp
)
target_link_libraries(lumivar-cli PRIVATE lumivar_ui)
