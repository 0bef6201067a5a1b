# Earlier runs opened as reference curves: File → Open Data… in the main window offscreen (the
# tabs' engines on the simulated unit in process), and both plots' reference curves.
lumivar_add_test(tst_references LABELS gui
  SOURCES tst_references.cpp tst_ivltab_fixture.h tst_engines_fixture.h
  LIBS lumivar_ui unitsim)
