# lumivar_data: tables the computations need, compiled in with Qt's resource compiler. Qt Core
# only, so lumivar_core, lumivar-cli and unit-sim (none of which links Qt Widgets) can use it.
add_library(lumivar_data STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ColourMatching.h
  ${CMAKE_CURRENT_LIST_DIR}/ColourMatching.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LumivarData.qrc
)
target_include_directories(lumivar_data PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(lumivar_data PUBLIC Qt5::Core)
