# Targets the utility library's tests need. Included from zv_add_deliverable,
# so ${target} is the library, ${dir} its source folder.

# The user access token tests log a real user on through pam_unix, which
# calls crypt_r from libcrypt. The address sanitizer wraps crypt_r and binds
# the real function when the program starts; a libcrypt that arrives later
# through dlopen leaves the wrapper calling a null pointer. Loading libcrypt
# with the test program avoids that.
find_library(ZV_LIBCRYPT NAMES crypt libcrypt.so.1)
if(ZV_LIBCRYPT)
  target_link_libraries(${target}_tests PRIVATE "-Wl,--push-state,--no-as-needed" ${ZV_LIBCRYPT}
    "-Wl,--pop-state")
endif()
