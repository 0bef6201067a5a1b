# Calibration by spectrum: the reader of spectrum and responsivity files, the integrals, EQE and
# colour. The CIE table comes compiled in from lumivar_data (resources/).
target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SpectrumFile.h
  ${CMAKE_CURRENT_LIST_DIR}/SpectrumFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpectralCalibration.h
  ${CMAKE_CURRENT_LIST_DIR}/SpectralCalibration.cpp
)
target_link_libraries(lumivar_core PRIVATE lumivar_data)
target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SpectralFigures.h
  ${CMAKE_CURRENT_LIST_DIR}/SpectralFigures.cpp
)
target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SpectralStore.h
  ${CMAKE_CURRENT_LIST_DIR}/SpectralStore.cpp
)
# The other figures papers report (at 100 cd/m², maxima, roll-off, a device's mean ± SD).
target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PaperFigures.h
  ${CMAKE_CURRENT_LIST_DIR}/PaperFigures.cpp
)
