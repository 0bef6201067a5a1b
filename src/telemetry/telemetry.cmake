# The broker publisher: broker address, topic names, the status record, the publisher on
# libmosquitto and a run's events as messages.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET GLOBAL libmosquitto)
target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BrokerConfig.h
  ${CMAKE_CURRENT_LIST_DIR}/BrokerConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TopicNames.h
  ${CMAKE_CURRENT_LIST_DIR}/TopicNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JsonText.h
  ${CMAKE_CURRENT_LIST_DIR}/JsonText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StationStatus.h
  ${CMAKE_CURRENT_LIST_DIR}/StationStatus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Publisher.h
  ${CMAKE_CURRENT_LIST_DIR}/Publisher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunTelemetry.h
  ${CMAKE_CURRENT_LIST_DIR}/RunTelemetry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StatusSubscriber.h
  ${CMAKE_CURRENT_LIST_DIR}/StatusSubscriber.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeHistory.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeHistory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResumedRun.h
  ${CMAKE_CURRENT_LIST_DIR}/ResumedRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DashboardFeed.h
  ${CMAKE_CURRENT_LIST_DIR}/DashboardFeed.cpp
)
target_link_libraries(lumivar_core PRIVATE PkgConfig::MOSQUITTO)
