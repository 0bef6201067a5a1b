target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainView.h
  ${CMAKE_CURRENT_LIST_DIR}/MainView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/FileDialogs.h
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/FileDialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/SaveImageDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/SaveImageDialog.cpp
  # The settings panels of both measurement tabs.
  ${CMAKE_CURRENT_LIST_DIR}/panels/SettingsView.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/SettingsPanel.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/SettingsPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/SettingsPanels.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/SettingsPanels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/Controls.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/Controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/System.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/System.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/IVSettings.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/IVSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/LifetimeSettings.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/LifetimeSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/DeviceSettings.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/DeviceSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/SaveDataSettings.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/SaveDataSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TabLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/TabLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TabPlotExport.cpp
)
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/AboutDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/AboutDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/LicenseDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/LicenseDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MenuBarView.h
  ${CMAKE_CURRENT_LIST_DIR}/MenuBarView.cpp
)
# The Characterisation tab.
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/IVLView.h
  ${CMAKE_CURRENT_LIST_DIR}/IVLView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plots/IVLPlot.h
  ${CMAKE_CURRENT_LIST_DIR}/plots/IVLPlot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plots/IVLPlotModes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plots/IVLPlotReadout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plots/IVLPlotReferences.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plots/ReferenceStyle.h
  ${CMAKE_CURRENT_LIST_DIR}/plots/IVLPlotExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plots/EqeOverlay.h
  ${CMAKE_CURRENT_LIST_DIR}/plots/EqeOverlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FiguresTable.h
  ${CMAKE_CURRENT_LIST_DIR}/FiguresTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/CalibrationDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/CalibrationDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/SpectralCalibrationPanel.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/SpectralCalibrationPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/SpectrumChooser.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/SpectrumChooser.cpp
)
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/plots/ChunkedArray.h
  ${CMAKE_CURRENT_LIST_DIR}/plots/ColumnGraph.h
  ${CMAKE_CURRENT_LIST_DIR}/plots/ColumnGraph.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plots/LodCurve.h
  ${CMAKE_CURRENT_LIST_DIR}/plots/LodCurve.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plots/LodSeries.h
  ${CMAKE_CURRENT_LIST_DIR}/plots/LodSeries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plots/PixelData.h
  ${CMAKE_CURRENT_LIST_DIR}/plots/NearestPoint.h
  ${CMAKE_CURRENT_LIST_DIR}/plots/NearestPoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plots/PlotReadout.h
  ${CMAKE_CURRENT_LIST_DIR}/plots/PlotReadout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plots/LifetimePlot.h
  ${CMAKE_CURRENT_LIST_DIR}/plots/LifetimePlot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plots/LifetimePlotReadout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plots/LifetimePlotVoltage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plots/LifetimePlotReferences.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plots/LifetimePlotExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeView.h
  ${CMAKE_CURRENT_LIST_DIR}/LifetimeView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/LifetimeFiguresPanel.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/LifetimeFiguresPanel.cpp
)
# File → Open Data: earlier runs as references.
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/OpenDataDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/OpenDataDialog.cpp
)
# Tools → Lab Monitoring.
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/LabMonitoringDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/LabMonitoringDialog.cpp
)
# Resuming a lifetime run and its reconnect window.
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/panels/ReconnectSetting.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/ReconnectSetting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panels/DriveSetting.h
  ${CMAKE_CURRENT_LIST_DIR}/panels/DriveSetting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/RunRecordDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/dialogs/RunRecordDialog.cpp
)
