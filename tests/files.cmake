# Settings record and schema, writers, save-path checks, profile store, measurement files.
lumivar_add_test(tst_settings LABELS unit SOURCES tst_settings.cpp tst_profiles_fixture.h LIBS lumivar_core)
lumivar_add_test(tst_filefunctions LABELS unit SOURCES tst_filefunctions.cpp LIBS lumivar_core)
lumivar_add_test(tst_filepathcheck LABELS unit SOURCES tst_filepathcheck.cpp LIBS lumivar_core)
lumivar_add_test(tst_profiles LABELS unit SOURCES tst_profiles.cpp LIBS lumivar_core)
lumivar_add_test(tst_measurementfiles LABELS unit SOURCES tst_measurementfiles.cpp
  LIBS lumivar_core)
lumivar_add_test(tst_profiledialogs LABELS gui SOURCES tst_profiledialogs.cpp LIBS lumivar_ui)
# A lifetime run's rows under a real file-size limit.
lumivar_add_test(tst_lifetime_rows LABELS unit SOURCES tst_lifetime_rows.cpp LIBS lumivar_core)
# Readers of outside JSON refuse repeated keys.
lumivar_add_test(tst_jsonkeys LABELS unit SOURCES tst_jsonkeys.cpp LIBS lumivar_core)
# A lifetime run record's settings read back as the run had them.
lumivar_add_test(tst_runrecord LABELS unit SOURCES tst_runrecord.cpp LIBS lumivar_core)
