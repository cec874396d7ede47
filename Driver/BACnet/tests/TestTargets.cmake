# The end-to-end test loads the plug-in into a running tag database (the
# plug-in test bench) beside the Core driver's I/O data tags.
target_link_libraries(drv_bacnet_tests PRIVATE tag_store)
