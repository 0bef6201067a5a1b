target_sources(varnalis PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Word.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SerialNumber.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceDuplicate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AddressKind.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Discovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Reply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextDecode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Logging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Limits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IoThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SerialConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SocketConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serial_utils.cpp
)
