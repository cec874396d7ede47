# The end-to-end tests load the plug-in's tag types into a running tag
# database (the plug-in test bench).
target_link_libraries(drv_s7_tests PRIVATE tag_store)
