lumivar_add_test(tst_smartboard LABELS unit
  SOURCES tst_smartboard.cpp fixtures/RecordingConnection.h
  LIBS lumivar_core)
lumivar_add_test(tst_finddevices LABELS unit
  SOURCES tst_finddevices.cpp fixtures/RecordingConnection.h
  LIBS lumivar_core)
lumivar_add_test(tst_finddevices_integration LABELS integration
  SOURCES tst_finddevices_integration.cpp fixtures/VarnalisPeers.h fixtures/ModemLines.h
  LIBS lumivar_core Qt5::Network
  RESOURCE_LOCK udp8889)
# The integration test drives these programs.
foreach(program unit-sim lumivar-cli)
  if(TARGET ${program})
    add_dependencies(tst_finddevices_integration ${program})
  endif()
endforeach()
