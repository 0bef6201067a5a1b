lumivar_add_test(tst_version LABELS unit
  SOURCES tst_version.cpp
  LIBS lumivar_core)
# The fetch against a local HTTP server on 127.0.0.100-102, and lumivar-cli check-update.
lumivar_add_test(tst_updatecheck LABELS integration
  SOURCES tst_updatecheck.cpp fixtures/HttpServer.h
  LIBS lumivar_core)
add_dependencies(tst_updatecheck lumivar-cli)
