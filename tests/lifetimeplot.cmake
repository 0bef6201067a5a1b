# The lifetime plot: its level-of-detail store (exact envelopes) and the widget offscreen.
lumivar_add_test(tst_lifetimeplot LABELS gui
  SOURCES tst_lifetimeplot.cpp
  LIBS lumivar_ui)
