# The lifetime plot: its level-of-detail store (exact envelopes) and the widget offscreen.
lumivar_add_test(tst_lifetimeplot LABELS gui
  SOURCES tst_lifetimeplot.cpp
  LIBS lumivar_ui)
# The Lifetime tab end to end: the main window offscreen against a unit-sim process.
lumivar_add_test(tst_lifetimetab LABELS gui integration
  SOURCES tst_lifetimetab.cpp tst_gui_modal.h tst_unitsim_process.h
  LIBS lumivar_ui)
add_dependencies(tst_lifetimetab unit-sim)
# "Resume Lifetime Run…" on a run lumivar-cli left behind (unit-sim on 127.0.0.217).
lumivar_add_test(tst_lifetime_resume_gui LABELS gui integration
  SOURCES tst_lifetime_resume_gui.cpp tst_unitsim_process.h
  LIBS lumivar_ui Qt5::Network)
add_dependencies(tst_lifetime_resume_gui unit-sim lumivar-cli)
