# Targets the system layer's tests need. Included from zv_add_deliverable, so
# ${target} is the library, ${dir} its source folder.

# A stand-in for libsystemd's sd-bus functions: the service-control tests load
# it by its own name, so no test ever reaches the host's service manager.
add_library(zvfakesystemd SHARED ${dir}/tests/fakesystemd/FakeSystemDBus.cpp)
target_include_directories(zvfakesystemd PRIVATE ${dir})
add_dependencies(${target}_tests zvfakesystemd)
target_compile_definitions(${target}_tests PRIVATE
  ZV_FAKE_SYSTEMD_LIBRARY="$<TARGET_FILE:zvfakesystemd>")

# The PAM log-on tests run pam_unix, which calls crypt_r from libcrypt. The
# address sanitizer wraps crypt_r and binds the real function when the program
# starts; a libcrypt that arrives later through dlopen leaves the wrapper
# calling a null pointer. Loading libcrypt with the test program avoids that.
find_library(ZV_LIBCRYPT NAMES crypt libcrypt.so.1)
if(ZV_LIBCRYPT)
  target_link_libraries(${target}_tests PRIVATE "-Wl,--push-state,--no-as-needed" ${ZV_LIBCRYPT}
    "-Wl,--pop-state")
endif()

# The PAM tests run the checks in the helper program, built beside them.
add_dependencies(${target}_tests scada-pam-helper)
target_compile_definitions(${target}_tests PRIVATE ZV_PAM_HELPER_PATH="$<TARGET_FILE:scada-pam-helper>")
