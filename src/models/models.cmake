target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EngineSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/CurrentRanging.h
  ${CMAKE_CURRENT_LIST_DIR}/CurrentRanging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MeasurementEngine.h
  ${CMAKE_CURRENT_LIST_DIR}/MeasurementEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IVLMeasurement.h
  ${CMAKE_CURRENT_LIST_DIR}/IVLMeasurement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifeMeasurement.h
  ${CMAKE_CURRENT_LIST_DIR}/LifeMeasurement.cpp
)
target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LifeRunOptions.h
  ${CMAKE_CURRENT_LIST_DIR}/LifeReconnect.cpp
)
target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeRunKeeper.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeRunKeeper.cpp
)
target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LifeRegulation.cpp
)
target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UnitSerialLock.h
  ${CMAKE_CURRENT_LIST_DIR}/UnitSerialLock.cpp
)
