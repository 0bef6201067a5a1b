# Calibration by spectrum: the integrals, EQE and colour on cases worked out by hand, and the
# reader of spectrum and responsivity files.
lumivar_add_test(tst_spectral LABELS unit SOURCES tst_spectral.cpp LIBS lumivar_core)
# Against the simulated unit: the files unit-sim --write-optics writes give the K of its --help,
# and an in-process sweep of four pixels gives the EQE of its pixels, directly and through
# lumivar-cli analyse ivl --spectrum.
lumivar_add_test(tst_spectral_sim LABELS integration
  SOURCES tst_spectral_sim.cpp tst_engines_fixture.h
  LIBS lumivar_core unitsim)
add_dependencies(tst_spectral_sim unit-sim lumivar-cli)
# In the window: the route in "Photodiode Calibration…" (unit-sim on 127.0.0.237) and EQE in the
# figures table of a sweep.
lumivar_add_test(tst_spectral_gui LABELS gui integration
  SOURCES tst_spectral_gui.cpp tst_gui_modal.h tst_ivltab_fixture.h tst_unitsim_process.h
  LIBS lumivar_ui unitsim)
add_dependencies(tst_spectral_gui unit-sim)
# The other figures papers report, on a table worked out by hand.
lumivar_add_test(tst_paperfigures LABELS unit SOURCES tst_paperfigures.cpp LIBS lumivar_core)
