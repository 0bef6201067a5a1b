# The Characterisation tab: its plot and view offscreen, its presenter against the simulated
# unit in-process, and the whole tab in the main window against the unit-sim executable
# (TCP on 127.0.0.140-141).
lumivar_add_test(tst_ivlview LABELS gui
  SOURCES tst_ivlview.cpp tst_ivltab_fixture.h tst_profiles_fixture.h
  LIBS lumivar_ui)
lumivar_add_test(tst_ivlpresenter LABELS gui
  SOURCES tst_ivlpresenter.cpp tst_ivltab_fixture.h tst_engines_fixture.h tst_gui_modal.h
          fixtures/RecordingConnection.h
  LIBS lumivar_ui unitsim)
lumivar_add_test(tst_ivltab LABELS gui integration
  SOURCES tst_ivltab.cpp tst_ivltab_fixture.h tst_gui_modal.h tst_unitsim_process.h
  LIBS lumivar_ui)
add_dependencies(tst_ivltab unit-sim lumivar-cli)
