# The end-to-end tests load the plug-in into a running tag database (the
# plug-in test bench).
target_link_libraries(drv_ablogix_tests PRIVATE tag_store)
