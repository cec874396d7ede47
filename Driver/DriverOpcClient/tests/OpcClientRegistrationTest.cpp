#include <gtest/gtest.h>
namespace ZV_TEST_FILE_ID {
TEST(OpcClientRegistration, Placeholder) {}
}
