# The configuration test loads the plug-in's tag types into a running tag
# database (the plug-in test bench).
target_link_libraries(drv_messaging_tests PRIVATE tag_store)
# The host test runs the router in the host program, which loads the driver
# plug-ins installed beside it: the test puts the host into a folder with
# links to these.
zv_test_runs_programs(drv_messaging_tests scada-host)
target_compile_definitions(drv_messaging_tests PRIVATE SCADA_HOST_PATH="$<TARGET_FILE:scada-host>"
  DRIVER_BASE_PATH="$<TARGET_FILE:driver_base>" MESSAGING_PLUGIN_PATH="$<TARGET_FILE:drv_messaging>")
# The report's peer test publishes through the MQTT plug-in, loaded from
# beside the test program, against the MQTT tests' broker and client.
zv_test_runs_programs(drv_messaging_tests drv_mqtt)
add_custom_command(TARGET drv_messaging_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:drv_mqtt>
    $<TARGET_FILE_DIR:drv_messaging_tests>/$<TARGET_FILE_NAME:drv_mqtt>)
target_compile_definitions(drv_messaging_tests PRIVATE
  MQTT_TEST_FIXTURES="${CMAKE_SOURCE_DIR}/Driver/MQTT/tests/fixtures")
