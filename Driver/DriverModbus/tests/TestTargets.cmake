# The database test loads the plug-in's tag types into a running tag
# database (the plug-in test bench).
target_link_libraries(drv_modbus_tests PRIVATE tag_store)
# The host test runs the plug-in in the host program, which loads the driver
# plug-ins installed beside it, and reads values through the client library.
target_link_libraries(drv_modbus_tests PRIVATE client_api)
zv_test_runs_programs(drv_modbus_tests scada-host)
target_compile_definitions(drv_modbus_tests PRIVATE SCADA_HOST_PATH="$<TARGET_FILE:scada-host>"
  DRIVER_BASE_PATH="$<TARGET_FILE:driver_base>" MODBUS_PLUGIN_PATH="$<TARGET_FILE:drv_modbus>")
