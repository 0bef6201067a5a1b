target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Smartboardv1.h
  ${CMAKE_CURRENT_LIST_DIR}/Smartboardv1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Smartboardv2.h
  ${CMAKE_CURRENT_LIST_DIR}/Smartboardv2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FindDevices.h
  ${CMAKE_CURRENT_LIST_DIR}/FindDevices.cpp
)
target_link_libraries(lumivar_core PUBLIC Qt5::Network Qt5::SerialPort)
