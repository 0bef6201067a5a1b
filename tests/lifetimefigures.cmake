# The lifetime figures: measured LTx, the decay fit, the pixel-file reader, the summary file.
lumivar_add_test(tst_lifetimefigures LABELS unit
  SOURCES tst_lifetimefigures.cpp
  LIBS lumivar_core)
# End to end: lumivar-cli analyse lifetime and lifetime --end-at against a fast-ageing unit-sim
# (TCP on 127.0.0.190-199).
lumivar_add_test(tst_cli_lifetime_figures LABELS integration
  SOURCES tst_cli_lifetime_figures.cpp
  LIBS lumivar_core)
add_dependencies(tst_cli_lifetime_figures lumivar-cli unit-sim)
# The Lifetime tab's figures: presenter, view and engine against the simulated unit in process.
lumivar_add_test(tst_lifetimefigures_tab LABELS gui
  SOURCES tst_lifetimefigures_tab.cpp tst_engines_fixture.h
  LIBS lumivar_ui unitsim)
# Which decay fits are shown: live against fresh on plateaus, burn-in, steps, flat, noisy and
# clean decays; degenerate fits, extrapolations, the dark current and non-finite readings.
lumivar_add_test(tst_lifetimefit LABELS unit
  SOURCES tst_lifetimefit.cpp
  LIBS lumivar_core)
