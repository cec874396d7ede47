# The listening-channel test loads the plug-in's tag types into a running
# tag database (the plug-in test bench).
target_link_libraries(drv_dnp3_tests PRIVATE tag_store)
