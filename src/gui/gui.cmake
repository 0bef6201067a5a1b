target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CrashReport.h
  ${CMAKE_CURRENT_LIST_DIR}/CrashReport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EndSignals.h
  ${CMAKE_CURRENT_LIST_DIR}/EndSignals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogSetup.h
  ${CMAKE_CURRENT_LIST_DIR}/LogSetup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LumivarApplication.h
  ${CMAKE_CURRENT_LIST_DIR}/LumivarApplication.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/MainWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Startup.h
  ${CMAKE_CURRENT_LIST_DIR}/Startup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StartupTrace.h
  ${CMAKE_CURRENT_LIST_DIR}/StartupTrace.cpp
  ${CMAKE_SOURCE_DIR}/resources/KestrineRC.qrc
)
# Function names in the crash report's call chain come from the dynamic symbol table.
target_link_options(lumivar_ui INTERFACE -rdynamic)
