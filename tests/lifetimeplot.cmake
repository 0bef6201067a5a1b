# The lifetime plot: its level-of-detail store (exact envelopes) and the widget offscreen.
lumivar_add_test(tst_lifetimeplot LABELS gui
  SOURCES tst_lifetimeplot.cpp
  LIBS lumivar_ui)
# The Lifetime tab end to end: the main window offscreen against a unit-sim process.
lumivar_add_test(tst_lifetimetab LABELS gui integration
  SOURCES tst_lifetimetab.cpp tst_gui_modal.h tst_unitsim_process.h
  LIBS lumivar_ui)
add_dependencies(tst_lifetimetab unit-sim)
