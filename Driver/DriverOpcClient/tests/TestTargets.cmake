# The end-to-end tests load the plug-in into a running tag database (the
# plug-in test bench).
target_link_libraries(drv_opcua_client_tests PRIVATE tag_store)
# The host test runs the plug-in in the host program, which loads the driver
# plug-ins installed beside it, and writes through the client library.
target_link_libraries(drv_opcua_client_tests PRIVATE client_api)
zv_test_runs_programs(drv_opcua_client_tests scada-host)
target_compile_definitions(drv_opcua_client_tests PRIVATE SCADA_HOST_PATH="$<TARGET_FILE:scada-host>"
  DRIVER_BASE_PATH="$<TARGET_FILE:driver_base>" OPCUA_CLIENT_PLUGIN_PATH="$<TARGET_FILE:drv_opcua_client>")
