target_sources(lumivar-cli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CmdRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConsolePlatform.h
  ${CMAKE_CURRENT_LIST_DIR}/ConsolePlatform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunConsole.h
  ${CMAKE_CURRENT_LIST_DIR}/RunConsole.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunSettings.h
  ${CMAKE_CURRENT_LIST_DIR}/RunSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StdinLines.h
  ${CMAKE_CURRENT_LIST_DIR}/StdinLines.cpp
)
target_sources(lumivar-cli PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CliTelemetry.h
  ${CMAKE_CURRENT_LIST_DIR}/CliTelemetry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CmdMonitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunDrive.h
  ${CMAKE_CURRENT_LIST_DIR}/RunDrive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StoredCalibration.h
  ${CMAKE_CURRENT_LIST_DIR}/StoredCalibration.cpp
)
