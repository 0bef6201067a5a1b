lumivar_add_test(tst_settingsview LABELS gui
  SOURCES tst_settingsview.cpp tst_profiles_fixture.h
  LIBS lumivar_ui)
