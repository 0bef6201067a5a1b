# The simulated unit: the model in-process, and the unit-sim executable over real sockets and a
# pseudo-terminal. Only tst_unitsim_udp answers discovery datagrams; the others run with --no-udp.
lumivar_add_test(tst_unitsim LABELS unit
  SOURCES tst_unitsim.cpp
  LIBS unitsim)
lumivar_add_test(tst_unitsim_exe LABELS integration
  SOURCES tst_unitsim_exe.cpp tst_unitsim_process.h
  LIBS unitsim Qt5::Network)
lumivar_add_test(tst_unitsim_udp LABELS integration
  SOURCES tst_unitsim_udp.cpp tst_unitsim_process.h
  LIBS unitsim Qt5::Network
  RESOURCE_LOCK udp8889)
if(TARGET unit-sim)
  add_dependencies(tst_unitsim_exe unit-sim)
  add_dependencies(tst_unitsim_udp unit-sim)
endif()
