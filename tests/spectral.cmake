# Calibration by spectrum: the integrals, EQE and colour on cases worked out by hand, and the
# reader of spectrum and responsivity files.
lumivar_add_test(tst_spectral LABELS unit SOURCES tst_spectral.cpp LIBS lumivar_core)
