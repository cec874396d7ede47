# Targets the driver kit's tests need. Included from zv_add_deliverable, so
# ${target} is the library, ${dir} its source folder.

# A second library of tag types, registered by its static objects as a
# driver plug-in registers its own; the tests load it after the kit.
add_library(driver_kit_test_types SHARED ${dir}/tests/typelibrary/DriverKitTestTypes.cpp)
target_link_libraries(driver_kit_test_types PRIVATE ${target})
add_dependencies(${target}_tests driver_kit_test_types)
target_compile_definitions(${target}_tests PRIVATE
  ZV_DRIVER_KIT_TEST_TYPES_LIBRARY="$<TARGET_FILE:driver_kit_test_types>")
