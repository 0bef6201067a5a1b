lumivar_add_test(tst_startup LABELS gui
  SOURCES tst_startup.cpp tst_gui_modal.h
  LIBS lumivar_ui)
lumivar_add_test(tst_mainwindow LABELS gui
  SOURCES tst_mainwindow.cpp tst_gui_modal.h
  LIBS lumivar_ui)
lumivar_add_test(tst_gui_widgets LABELS gui
  SOURCES tst_gui_widgets.cpp
  LIBS lumivar_ui)
# The Lifetime tab's drive selector and the voltage rise on the normalised view.
lumivar_add_test(tst_lifetime_drive_gui LABELS gui SOURCES tst_lifetime_drive_gui.cpp LIBS lumivar_ui)
