target_sources(lumivar-cli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CmdAnalyse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FiguresOutput.h
  ${CMAKE_CURRENT_LIST_DIR}/FiguresOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpectralRoute.h
  ${CMAKE_CURRENT_LIST_DIR}/SpectralRoute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PaperFiguresOutput.h
  ${CMAKE_CURRENT_LIST_DIR}/PaperFiguresOutput.cpp
)
