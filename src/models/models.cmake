target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MeasurementRecords.h
  ${CMAKE_CURRENT_LIST_DIR}/EngineSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/CurrentRanging.h
  ${CMAKE_CURRENT_LIST_DIR}/CurrentRanging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MeasurementEngine.h
  ${CMAKE_CURRENT_LIST_DIR}/MeasurementEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IVLModel.h
  ${CMAKE_CURRENT_LIST_DIR}/IVLModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeModel.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeModel.cpp
)
