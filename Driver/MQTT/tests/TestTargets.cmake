# The end-to-end tests load the plug-in into a running tag database (the
# plug-in test bench).
target_link_libraries(drv_mqtt_tests PRIVATE tag_store)
# The host tests are clients of the host through the native protocol.
target_link_libraries(drv_mqtt_tests PRIVATE client_api)
# The will test runs the connection in the host program, which loads the
# driver plug-ins installed beside it: the test puts the host into a folder
# with links to these.
zv_test_runs_programs(drv_mqtt_tests scada-host)
target_compile_definitions(drv_mqtt_tests PRIVATE SCADA_HOST_PATH="$<TARGET_FILE:scada-host>"
  DRIVER_BASE_PATH="$<TARGET_FILE:driver_base>" MQTT_PLUGIN_PATH="$<TARGET_FILE:drv_mqtt>")
