# The update check: version rules, the version file, the fetch and its messages.
target_sources(lumivar_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UpdateCheck.h
  ${CMAKE_CURRENT_LIST_DIR}/UpdateCheck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateMessages.h
  ${CMAKE_CURRENT_LIST_DIR}/UpdateMessages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Version.h
  ${CMAKE_CURRENT_LIST_DIR}/Version.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VersionFile.h
  ${CMAKE_CURRENT_LIST_DIR}/VersionFile.cpp
)
target_link_libraries(lumivar_core PUBLIC Qt5::Network)
