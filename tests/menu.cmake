# The menu bar, the About and licence windows, and the menu and update check in the main window
# (a local HTTP server on 127.0.0.100-102).
lumivar_add_test(tst_menubar LABELS gui
  SOURCES tst_menubar.cpp tst_gui_modal.h fixtures/HttpServer.h
  LIBS lumivar_ui)
# The third-party notices against what the programs link and carry compiled in.
lumivar_add_test(tst_licence LABELS unit
  SOURCES tst_licence.cpp
  LIBS lumivar_ui)
target_compile_definitions(tst_licence PRIVATE LUMIVAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                               LUMIVAR_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(tst_licence lumivar lumivar-cli unit-sim)
