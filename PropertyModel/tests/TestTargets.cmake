# Targets the property model's tests need. Included from zv_add_deliverable,
# so ${target} is the library, ${dir} its source folder.

# A library that registers a small hierarchy of object types and their
# property types through static objects, as a driver plug-in does; the tests
# load it at run time and check what it registered.
add_library(property_model_test_types SHARED ${dir}/tests/typelibrary/TestTypeLibrary.cpp)
target_include_directories(property_model_test_types PRIVATE ${dir}/tests)
target_link_libraries(property_model_test_types PRIVATE ${target})
add_dependencies(${target}_tests property_model_test_types)
target_compile_definitions(${target}_tests PRIVATE
  ZV_PROPERTY_MODEL_TEST_TYPES_LIBRARY="$<TARGET_FILE:property_model_test_types>")
