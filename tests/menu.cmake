# The menu bar, the About and licence windows, and the menu and update check in the main window
# (a local HTTP server on 127.0.0.100-102).
lumivar_add_test(tst_menubar LABELS gui
  SOURCES tst_menubar.cpp tst_gui_modal.h fixtures/HttpServer.h
  LIBS lumivar_ui)
