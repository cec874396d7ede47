#include "CommProtocolsModule.h"

#include "ZVLocale.h"
#include "ZVModule.h"

#include <gtest/gtest.h>

#include <string>

TEST(CommProtocolsModule, NameText)
{
    std::string text;
    g_CommProtocolsModule.LoadResourceString(CZVLocale(), COMMPROTOCOLS_MSG_NAME, text);
    EXPECT_EQ(text, "Communication Protocols");
}
