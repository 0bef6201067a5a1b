lumivar_add_test(tst_startup LABELS gui
  SOURCES tst_startup.cpp tst_gui_modal.h
  LIBS lumivar_ui)
lumivar_add_test(tst_mainwindow LABELS gui
  SOURCES tst_mainwindow.cpp tst_gui_modal.h
  LIBS lumivar_ui)
lumivar_add_test(tst_gui_widgets LABELS gui
  SOURCES tst_gui_widgets.cpp
  LIBS lumivar_ui)
