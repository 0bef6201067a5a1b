target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Clock.h
  ${CMAKE_CURRENT_LIST_DIR}/Worker.h
  ${CMAKE_CURRENT_LIST_DIR}/Worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UnitLock.h
  ${CMAKE_CURRENT_LIST_DIR}/UnitLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunFilesLock.h
  ${CMAKE_CURRENT_LIST_DIR}/RunFilesLock.cpp
)
