target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TabPresenter.h
  ${CMAKE_CURRENT_LIST_DIR}/TabPresenter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProfileTabPresenter.h
  ${CMAKE_CURRENT_LIST_DIR}/ProfileTabPresenter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MenuBarPresenter.h
  ${CMAKE_CURRENT_LIST_DIR}/MenuBarPresenter.cpp
)
# The Characterisation tab.
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/IVLPresenter.h
  ${CMAKE_CURRENT_LIST_DIR}/IVLPresenter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CalibrationPresenter.h
  ${CMAKE_CURRENT_LIST_DIR}/CalibrationPresenter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpectralCalibrationPresenter.h
  ${CMAKE_CURRENT_LIST_DIR}/SpectralCalibrationPresenter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpectrumChoicePresenter.h
  ${CMAKE_CURRENT_LIST_DIR}/SpectrumChoicePresenter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IVLReferences.cpp
)
# The Lifetime tab, and the profile steps both measurement tabs share.
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TabProfiles.h
  ${CMAKE_CURRENT_LIST_DIR}/TabProfiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifePresenter.h
  ${CMAKE_CURRENT_LIST_DIR}/LifePresenter.cpp
)
# Tools → Lab Monitoring: the broker settings and the runs published to it.
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LabMonitoringPresenter.h
  ${CMAKE_CURRENT_LIST_DIR}/LabMonitoringPresenter.cpp
)
target_sources(lumivar_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/LifeResume.cpp)
# File → Open Data: earlier runs read off the GUI thread and shown as references in both tabs.
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ReferenceLoader.h
  ${CMAKE_CURRENT_LIST_DIR}/ReferenceLoader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LifeReferences.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenDataPresenter.h
  ${CMAKE_CURRENT_LIST_DIR}/OpenDataPresenter.cpp
)
# "Save Image…", "Copy Image", "Copy Data" of both tabs' plots.
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PlotExportSteps.h
  ${CMAKE_CURRENT_LIST_DIR}/PlotExportSteps.cpp
)
target_sources(lumivar_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/LifeDriveSetting.cpp)
