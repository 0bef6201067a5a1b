# The lifetime run record and the resume of a run from it (no widgets).
target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeRunRecord.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeRunRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeResume.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeResume.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JsonRepeatedKeys.h
  ${CMAKE_CURRENT_LIST_DIR}/JsonRepeatedKeys.cpp)
