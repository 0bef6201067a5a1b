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
# Lifetime runs resumed from their record and through a lost link (unit-sim on 127.0.0.210-218).
lumivar_add_test(tst_lifetime_resume LABELS integration
  SOURCES tst_lifetime_resume.cpp tst_lifetime_run_fixture.h tst_unitsim_process.h
  LIBS Qt5::Core Qt5::Network)
add_dependencies(tst_lifetime_resume lumivar-cli unit-sim)
lumivar_add_test(tst_lifetime_reconnect LABELS unit
  SOURCES tst_lifetime_reconnect.cpp tst_engines_fixture.h fixtures/RecordingConnection.h
  LIBS lumivar_core)
# Lifetime runs through a full disk, another or a silent unit, a second process, signals and a
# clock set back (unit-sim on 127.0.0.220-229).
lumivar_add_test(tst_lifetime_faults LABELS integration
  SOURCES tst_lifetime_faults.cpp tst_lifetime_run_fixture.h tst_unitsim_process.h
  LIBS Qt5::Core Qt5::Network)
add_dependencies(tst_lifetime_faults lumivar-cli unit-sim)
# Constant-current and starting-luminance runs against the in-process simulated unit.
lumivar_add_test(tst_lifetime_drive LABELS unit
  SOURCES tst_lifetime_drive.cpp tst_engines_fixture.h fixtures/SimOpener.h
  LIBS lumivar_core unitsim)
target_compile_definitions(tst_lifetime_drive PRIVATE LUMIVAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The same end to end: lumivar-cli lifetime --drive and its resume (unit-sim on 127.0.0.240).
lumivar_add_test(tst_lifetime_drive_cli LABELS integration
  SOURCES tst_lifetime_drive_cli.cpp tst_lifetime_run_fixture.h tst_unitsim_process.h
  LIBS Qt5::Core Qt5::Network unitsim)
add_dependencies(tst_lifetime_drive_cli lumivar-cli unit-sim)
