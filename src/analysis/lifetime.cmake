# Lifetime figures, the decay fit and the reader of saved pixel files.
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeFigures.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeFigures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DecaySolver.h
  ${CMAKE_CURRENT_LIST_DIR}/DecaySolver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifetimePixelFile.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimePixelFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeReport.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeReport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeProgress.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeProgress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeEndCondition.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeEndCondition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeRunFigures.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeRunFigures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeResumeFigures.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeResumeFigures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DataFileKind.h
  ${CMAKE_CURRENT_LIST_DIR}/DataFileKind.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeVoltage.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeVoltage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeScaling.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeScaling.cpp
)
# The solver is header-only and used inside the .cpp files alone.
target_link_libraries(lumivar_core PRIVATE Eigen3::Eigen)
