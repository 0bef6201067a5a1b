lumivar_add_test(tst_worker LABELS unit
  SOURCES tst_worker.cpp tst_engines_fixture.h fixtures/RecordingConnection.h
  LIBS lumivar_core)
lumivar_add_test(tst_ranging LABELS unit
  SOURCES tst_ranging.cpp tst_engines_fixture.h fixtures/RecordingConnection.h
  LIBS lumivar_core)
lumivar_add_test(tst_ivlmodel LABELS unit
  SOURCES tst_ivlmodel.cpp tst_engines_fixture.h fixtures/RecordingConnection.h
  LIBS lumivar_core unitsim)
lumivar_add_test(tst_lifetimemodel LABELS unit
  SOURCES tst_lifetimemodel.cpp tst_engines_fixture.h fixtures/RecordingConnection.h
  LIBS lumivar_core unitsim)
# End to end: lumivar-cli against the unit-sim executable (TCP on 127.0.0.90-99, PTYs).
lumivar_add_test(tst_cli_runs LABELS integration
  SOURCES tst_cli_runs.cpp
  LIBS Qt5::Core)
add_dependencies(tst_cli_runs lumivar-cli unit-sim)
