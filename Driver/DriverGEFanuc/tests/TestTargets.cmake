# The end-to-end test loads the plug-in's tag types into a running tag
# database (the plug-in test bench).
target_link_libraries(drv_gefanuc_tests PRIVATE tag_store)
