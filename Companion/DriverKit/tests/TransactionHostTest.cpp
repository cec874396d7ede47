#include "TransactionHost.h"

#include "PasswordMasterKey.h"
#include "PasswordValue.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

namespace ZV_TEST_FILE_ID {

// No key before one is loaded; a second host on the same folder loads the
// key the first one made, so passwords stored under it stay readable.
TEST(TransactionHost, KeyIsMadeOnceAndLoadedAgain)
{
    ZVTestTempDir folder;
    TransactionHost first;
    EXPECT_EQ(first.GetPasswordMasterKey(), nullptr);
    unsigned const made = first.InitialisePasswordMasterKey(CZVFilePath(folder.Path()));
    EXPECT_NE(made & PasswordMasterKey::KeyFileWritten, 0u);
    ASSERT_NE(first.GetPasswordMasterKey(), nullptr);

    PasswordValue stored;
    ASSERT_TRUE(stored.SetPassword(*first.GetPasswordMasterKey(), true, CZVSecureWString("device password")));

    TransactionHost second;
    unsigned const loaded = second.InitialisePasswordMasterKey(CZVFilePath(folder.Path()));
    EXPECT_NE(loaded & PasswordMasterKey::KeyLoaded, 0u);
    EXPECT_EQ(loaded & PasswordMasterKey::KeyGenerated, 0u);
    ASSERT_NE(second.GetPasswordMasterKey(), nullptr);
    CZVSecureWString password;
    EXPECT_EQ(stored.GetPassword(*second.GetPasswordMasterKey(), password), PasswordValue::PasswordOK);
    EXPECT_STREQ(password.Get(), "device password");
}

} // namespace ZV_TEST_FILE_ID
