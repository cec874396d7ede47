# The host program, which the start-up and shut-down tests run as a child
# process on a temporary folder.
zv_test_runs_programs(server_engine_tests scada-host)
target_compile_definitions(server_engine_tests PRIVATE SCADA_HOST_PATH="$<TARGET_FILE:scada-host>")

# The logon tests log a test user on through pam_unix, which calls crypt_r
# from libcrypt. The address sanitizer wraps crypt_r and binds the real
# function when the program starts; a libcrypt that arrives later through
# dlopen leaves the wrapper calling a null pointer. Loading libcrypt with the
# test program avoids that.
find_library(ZV_LIBCRYPT NAMES crypt libcrypt.so.1)
if(ZV_LIBCRYPT)
  target_link_libraries(server_engine_tests PRIVATE "-Wl,--push-state,--no-as-needed" ${ZV_LIBCRYPT}
    "-Wl,--pop-state")
endif()

# The default configuration for new installations, generated with the host;
# the host tests start hosts with it.
target_compile_definitions(server_engine_tests PRIVATE ZV_DEFAULTS_FOLDER="${CMAKE_BINARY_DIR}/Defaults")

# The plug-in test bench's self-test loads the fake driver plug-in by name,
# which the driver manager finds beside the program.
zv_test_runs_programs(server_engine_tests zv_fake_driver_plugin)
add_custom_command(TARGET server_engine_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:zv_fake_driver_plugin>
          $<TARGET_FILE_DIR:server_engine_tests>/$<TARGET_FILE_NAME:zv_fake_driver_plugin>)

# Writes below a folder held while a test wants them held (preloaded into a
# host): without sanitizers, so that any program the host starts loads it too.
add_library(server_test_file_write_hold SHARED ${CMAKE_CURRENT_LIST_DIR}/FileWriteHold.c)
target_compile_options(server_test_file_write_hold PRIVATE -fno-sanitize=all)
target_link_options(server_test_file_write_hold PRIVATE -fno-sanitize=all)
zv_test_runs_programs(server_engine_tests server_test_file_write_hold)
target_compile_definitions(server_engine_tests PRIVATE
  FILE_WRITE_HOLD_PATH="$<TARGET_FILE:server_test_file_write_hold>")
