# Photometry of I-V-L sweeps and the reader of saved sweep files.
target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Photometry.h
  ${CMAKE_CURRENT_LIST_DIR}/Photometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FigureText.h
  ${CMAKE_CURRENT_LIST_DIR}/FigureText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IVDataReader.h
  ${CMAKE_CURRENT_LIST_DIR}/IVDataReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AnalysisFile.h
  ${CMAKE_CURRENT_LIST_DIR}/AnalysisFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Calibration.h
  ${CMAKE_CURRENT_LIST_DIR}/Calibration.cpp
)
