#include "BaseTag.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {

// The transfer library splits user and password at the first ':', so a user
// name with one would send part of it as the password.
TEST(BaseTag, CurlAuthString)
{
    struct Row {
        char const* m_User;
        char const* m_Password;
        char const* m_Text;
    } const rows[] = {
        {"ann", "secret", "ann:secret"},
        {"ann", "se:cret", "ann:se:cret"},
        {"ann", "", "ann:"},
        {"an:n", "secret", ""},
    };
    for (Row const& row : rows)
        EXPECT_EQ(CBaseTag::GetCurlAuthString(row.m_User, row.m_Password), row.m_Text) << row.m_User;
}

} // namespace ZV_TEST_FILE_ID
