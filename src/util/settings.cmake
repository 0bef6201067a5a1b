# Settings record and schema, CSV/text writers, profile store, save-path checks and the
# measurement file layouts (no widgets).
target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SettingsRecord.h
  ${CMAKE_CURRENT_LIST_DIR}/SettingsRecord.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsSchema.h
  ${CMAKE_CURRENT_LIST_DIR}/SettingsSchema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileFunctions.h
  ${CMAKE_CURRENT_LIST_DIR}/FileFunctions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilePathCheck.h
  ${CMAKE_CURRENT_LIST_DIR}/FilePathCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MeasurementFiles.h
  ${CMAKE_CURRENT_LIST_DIR}/MeasurementFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MeasurementRecords.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeSummaryFile.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeSummaryFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DurableFile.h
  ${CMAKE_CURRENT_LIST_DIR}/DurableFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeRowWriter.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeRowWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppErrors.h)
