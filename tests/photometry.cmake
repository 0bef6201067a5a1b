# Photometry of I-V-L sweeps: the definitions on hand-computed tables, the reader of saved data
# files, the analysis file and the calibration store.
lumivar_add_test(tst_photometry LABELS unit SOURCES tst_photometry.cpp LIBS lumivar_core)
# lumivar-cli analyse ivl on written files, and an I-V-L sweep on the unit-sim executable
# (TCP on 127.0.0.180-183) whose figures agree with the simulator's model.
lumivar_add_test(tst_cli_analyse LABELS integration
  SOURCES tst_cli_analyse.cpp
  LIBS lumivar_core unitsim)
add_dependencies(tst_cli_analyse lumivar-cli unit-sim)
# "Photodiode Calibration…" measuring through the unit: the main window offscreen against the
# unit-sim executable (TCP on 127.0.0.185-187).
lumivar_add_test(tst_calibration LABELS gui integration
  SOURCES tst_calibration.cpp tst_gui_modal.h tst_ivltab_fixture.h tst_unitsim_process.h
  LIBS lumivar_ui unitsim)
add_dependencies(tst_calibration unit-sim)
# Figures and data out of both plots ("Save Image…", "Copy Image", "Copy Data"), read back by
# poppler's tools (PDF), as XML (SVG) and by their pixels (PNG).
lumivar_add_test(tst_plotexport LABELS gui
  SOURCES tst_plotexport.cpp tst_gui_modal.h tst_ivltab_fixture.h
  LIBS lumivar_ui)
# lumivar-cli plot on files the writers wrote: formats, modes, refusals.
lumivar_add_test(tst_cli_plot LABELS integration
  SOURCES tst_cli_plot.cpp
  LIBS lumivar_core Qt5::Gui)
add_dependencies(tst_cli_plot lumivar-cli)
# Figures laid out for their size (tick spacing, fonts in points, the readout, the legend),
# measured on the layout in a table of sizes.
lumivar_add_test(tst_figurelayout LABELS gui SOURCES tst_figurelayout.cpp LIBS lumivar_ui)
