/*
 * Loads the module's name text through the global module object with a default-constructed locale
 * and compares it with the exact expected string.
 */
#include "CommProtocolsModule.h"

#include "ZVLocale.h"
#include "ZVModule.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(CommProtocolsModule, NameText)
{
    std::string text;
    g_CommProtocolsModule.LoadResourceString(CZVLocale(), COMMPROTOCOLS_MSG_NAME, text);
    EXPECT_EQ(text, "Communication Protocols");
}

}  // namespace ZV_TEST_FILE_ID
