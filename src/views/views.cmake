target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainView.h
  ${CMAKE_CURRENT_LIST_DIR}/MainView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileDialogs.h
  ${CMAKE_CURRENT_LIST_DIR}/FileDialogs.cpp
  # The settings panels of both measurement tabs.
  ${CMAKE_CURRENT_LIST_DIR}/SettingsView.h
  ${CMAKE_CURRENT_LIST_DIR}/SettingsPanel.h
  ${CMAKE_CURRENT_LIST_DIR}/SettingsPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsPanels.h
  ${CMAKE_CURRENT_LIST_DIR}/SettingsPanels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Controls.h
  ${CMAKE_CURRENT_LIST_DIR}/Controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/System.h
  ${CMAKE_CURRENT_LIST_DIR}/System.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IVSettings.h
  ${CMAKE_CURRENT_LIST_DIR}/IVSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeSettings.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceSettings.h
  ${CMAKE_CURRENT_LIST_DIR}/DeviceSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SaveDataSettings.h
  ${CMAKE_CURRENT_LIST_DIR}/SaveDataSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TabLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/TabLayout.cpp
)
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AboutDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/AboutDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LicenseDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/LicenseDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MenuBarView.h
  ${CMAKE_CURRENT_LIST_DIR}/MenuBarView.cpp
)
# The Characterisation tab.
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/IVLView.h
  ${CMAKE_CURRENT_LIST_DIR}/IVLView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IVLPlot.h
  ${CMAKE_CURRENT_LIST_DIR}/IVLPlot.cpp
)
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ChunkedArray.h
  ${CMAKE_CURRENT_LIST_DIR}/ColumnGraph.h
  ${CMAKE_CURRENT_LIST_DIR}/ColumnGraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LodCurve.h
  ${CMAKE_CURRENT_LIST_DIR}/LodCurve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LodSeries.h
  ${CMAKE_CURRENT_LIST_DIR}/LodSeries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PixelData.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimePlot.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimePlot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeView.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeView.cpp
)
