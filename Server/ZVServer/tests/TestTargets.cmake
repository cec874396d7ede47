# The host program, which the start-up and shut-down tests run as a child
# process on a temporary folder.
add_dependencies(server_engine_tests scada-host)
target_compile_definitions(server_engine_tests PRIVATE SCADA_HOST_PATH="$<TARGET_FILE:scada-host>")
