# The suite beside a run elsewhere on the machine: tst_ivlpresenter run as CTest runs it while
# lumivar-cli holds 127.0.0.2 in the default lock folder (a unit-sim of its own on 127.0.0.2, in
# a network namespace of its own where the system allows one).
lumivar_add_test(tst_besiderun LABELS integration
  SOURCES tst_besiderun.cpp tst_unitsim_process.h
  LIBS lumivar_core Qt5::Network
  ISOLATION --own-network --machine-folders)
add_dependencies(tst_besiderun tst_ivlpresenter lumivar-cli unit-sim)
target_compile_definitions(tst_besiderun PRIVATE
  LUMIVAR_TEST_LAUNCHER="${CMAKE_CURRENT_SOURCE_DIR}/run-isolated"
  IVLPRESENTER_TEST="$<TARGET_FILE:tst_ivlpresenter>")
# run-isolated's own folders: gone after a test ends or is killed outright, kept while it runs.
if(UNIX)
  add_test(NAME tst_runisolated COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/run-isolated.test.sh)
  set_tests_properties(tst_runisolated PROPERTIES LABELS unit TIMEOUT 60)
endif()
