lumivar_add_test(tst_settingsview LABELS gui
  SOURCES tst_settingsview.cpp
  LIBS lumivar_ui)
