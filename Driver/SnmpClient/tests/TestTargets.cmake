# The agent tests load the plug-in's tag types into a running tag database
# (the plug-in test bench) beside the Core driver's I/O data tags.
target_link_libraries(drv_snmp_tests PRIVATE tag_store)
