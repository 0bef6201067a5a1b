target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Buttons.h
  ${CMAKE_CURRENT_LIST_DIR}/Buttons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ComboBoxes.h
  ${CMAKE_CURRENT_LIST_DIR}/ComboBoxes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DoubleYPlot.h
  ${CMAKE_CURRENT_LIST_DIR}/DoubleYPlot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ErrorDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/ErrorDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FigureLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/FigureLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LineEdits.h
  ${CMAKE_CURRENT_LIST_DIR}/LineEdits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageText.h
  ${CMAKE_CURRENT_LIST_DIR}/MessageText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlotDefaults.h
  ${CMAKE_CURRENT_LIST_DIR}/PlotDefaults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlotExport.h
  ${CMAKE_CURRENT_LIST_DIR}/PlotExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlotExportMenu.h
  ${CMAKE_CURRENT_LIST_DIR}/PlotExportMenu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpinBoxes.h
  ${CMAKE_CURRENT_LIST_DIR}/SpinBoxes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SplashProgress.h
  ${CMAKE_CURRENT_LIST_DIR}/SplashProgress.cpp
)

# Icon fonts: compiled in from the system's copy (python-qtawesome-common) when the program is built.
find_path(LUMIVAR_ICON_FONT_DIR materialdesignicons6-webfont.ttf
  PATHS /usr/share/python-qtawesome/fonts NO_DEFAULT_PATH)
if(NOT LUMIVAR_ICON_FONT_DIR)
  message(FATAL_ERROR "icon fonts not found: install python-qtawesome-common")
endif()
configure_file(${CMAKE_SOURCE_DIR}/resources/icon-fonts.qrc.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/icon_fonts.qrc @ONLY)
target_sources(lumivar_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AppIcon.h
  ${CMAKE_CURRENT_LIST_DIR}/AppIcon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IconFont.h
  ${CMAKE_CURRENT_LIST_DIR}/IconFont.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/generated/icon_fonts.qrc
)
