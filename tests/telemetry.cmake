# Runs published to a mosquitto broker the tests start themselves (127.0.0.200-209).
lumivar_add_test(tst_telemetry LABELS integration
  SOURCES tst_telemetry.cpp fixtures/MqttBroker.h
  LIBS Qt5::Network PkgConfig::MOSQUITTO)
add_dependencies(tst_telemetry lumivar-cli unit-sim)
# Tools → Lab Monitoring in the window, against a broker on 127.0.0.209.
lumivar_add_test(tst_labmonitoring LABELS gui
  SOURCES tst_labmonitoring.cpp fixtures/MqttBroker.h fixtures/TempHome.h
  LIBS lumivar_ui Qt5::Network PkgConfig::MOSQUITTO)
# A lifetime run killed and resumed, by lumivar-cli and by the window, while it publishes
# (127.0.0.219).
lumivar_add_test(tst_resume_telemetry LABELS gui integration
  SOURCES tst_resume_telemetry.cpp tst_unitsim_process.h fixtures/MqttBroker.h
    fixtures/TempHome.h
  LIBS lumivar_ui Qt5::Network PkgConfig::MOSQUITTO)
add_dependencies(tst_resume_telemetry lumivar-cli unit-sim)
# Two programs publishing under one station name, against a broker on 127.0.0.196.
lumivar_add_test(tst_station_name LABELS integration
  SOURCES tst_station_name.cpp fixtures/MqttBroker.h
  LIBS lumivar_core Qt5::Network PkgConfig::MOSQUITTO)
