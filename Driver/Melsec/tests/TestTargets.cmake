# The end-to-end test loads the plug-in into a running tag database (the
# plug-in test bench).
target_link_libraries(drv_melsec_tests PRIVATE tag_store)
