target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainView.h
  ${CMAKE_CURRENT_LIST_DIR}/MainView.cpp
)
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AboutDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/AboutDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LicenseDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/LicenseDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MenuBarView.h
  ${CMAKE_CURRENT_LIST_DIR}/MenuBarView.cpp
)
