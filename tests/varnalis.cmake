lumivar_add_test(tst_varnalis LABELS unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_varnalis.cpp
  LIBS varnalis)
lumivar_add_test(tst_varnalis_links LABELS integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_varnalis_links.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fixtures/VarnalisPeers.h ${CMAKE_CURRENT_LIST_DIR}/fixtures/ModemLines.h
  LIBS varnalis)
add_dependencies(tst_varnalis_links lumivar-cli)
lumivar_add_test(tst_varnalis_discovery LABELS integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_varnalis_discovery.cpp
  LIBS varnalis
  RESOURCE_LOCK udp8889)
