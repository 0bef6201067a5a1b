target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainView.h
  ${CMAKE_CURRENT_LIST_DIR}/MainView.cpp
)
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ChunkedArray.h
  ${CMAKE_CURRENT_LIST_DIR}/ColumnGraph.h
  ${CMAKE_CURRENT_LIST_DIR}/ColumnGraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LodCurve.h
  ${CMAKE_CURRENT_LIST_DIR}/LodCurve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LodSeries.h
  ${CMAKE_CURRENT_LIST_DIR}/LodSeries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PixelData.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimePlot.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimePlot.cpp
)
