# The lab dashboard: the thinned lifetime history a station publishes, the page's readers of
# broker payloads (Node), and the page in Debian's chromium against a mosquitto that serves it,
# with two simulated rigs (127.0.0.230-233).
lumivar_add_test(tst_lifetimehistory LABELS unit SOURCES tst_lifetimehistory.cpp LIBS lumivar_core)

if(LUMIVAR_DASHBOARD_BUILT)
  add_test(NAME tst_dashboard_payloads
    COMMAND ${LUMIVAR_TEST_LAUNCHER} ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/web/payload.test.mjs)
  set_tests_properties(tst_dashboard_payloads PROPERTIES LABELS unit TIMEOUT 60)

  find_program(CHROMIUM_EXECUTABLE NAMES chromium PATHS /usr/bin NO_DEFAULT_PATH)
  find_program(MOSQUITTO_EXECUTABLE NAMES mosquitto PATHS /usr/sbin NO_DEFAULT_PATH)
  if(CHROMIUM_EXECUTABLE AND MOSQUITTO_EXECUTABLE)
    add_test(NAME tst_dashboard_browser
      COMMAND ${LUMIVAR_TEST_LAUNCHER} ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/web/dashboard.test.mjs)
    set_tests_properties(tst_dashboard_browser PROPERTIES LABELS integration TIMEOUT 180
      ENVIRONMENT "LUMIVAR_BROADCAST_ADDRESS=127.255.255.255;LUMIVAR_BIN_DIR=${CMAKE_BINARY_DIR}/bin;LUMIVAR_DASHBOARD_DIR=${LUMIVAR_DASHBOARD_DIR};LUMIVAR_CHROMIUM=${CHROMIUM_EXECUTABLE}")
  else()
    message(STATUS "Dashboard browser test left out: chromium or mosquitto missing (scripts/bootstrap)")
  endif()
endif()
