/*
 * Each test starts a server, sends request 74 with an empty body over a client link and checks the
 * reply bytes. The first test runs a table of rights and link kinds against a server with a key,
 * and tries a received key out on a password instead of comparing key bytes. The second leaves the
 * key out.
 */
#include <gtest/gtest.h>

#include <string>

#include "PasswordMasterKey.h"
#include "PasswordValue.h"
#include "SecuritySettingsAccessRights.h"
#include "TagManager.h"
#include "TagRequestTestSupport.h"
#include "ZVFilePath.h"
#include "ZVSecureWString.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

using namespace zvsvrtest;
using Rights = CSecuritySettingsAccessRights;

// The key reaches only a client with Configure over TLS; everyone else gets
// the single byte 0. The key a client gets decrypts what the server's key
// encrypted.
TEST(GetPasswordMasterKey, OnlyAConfigureClientOnATlsLinkGetsTheKey)
{
    struct Case {
        char const* name;
        uint32_t rights;
        bool tls;
        bool key;
    };
    // Each refused row drops a condition the first row meets: the second lacks only TLS, the third
    // has Full without the Configure bit.
    Case const cases[] = {
        {"configure over TLS", Rights::Configure, true, true},
        {"configure in clear", Rights::Configure, false, false},
        {"without configure", Rights::Full & ~Rights::Configure, true, false},
        {"no rights", Rights::None, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TagRequestServer server(c.rights);
        ASSERT_TRUE(server.harness.started);
        ZVTestTempDir keyFolder;
        // Without this step every row would get the byte 0, and the refused rows would pass for
        // the wrong reason.
        server.db->GetTagManager().InitialisePasswordMasterKey(CZVFilePath(keyFolder.Path()));
        PasswordMasterKey const* serverKey = server.db->GetTagManager().GetPasswordMasterKey();
        ASSERT_NE(serverKey, nullptr);

        TagClient client(server.harness.Port(), 69, c.tls);
        ASSERT_TRUE(client.ok);
        Bytes reply;
        ASSERT_TRUE(client.Request(74, Bytes {}, reply));
        if (!c.key) {
            EXPECT_EQ(reply, Bytes {0});
            continue;
        }
        ReplyReader in(reply, client.version);
        // The flag comes before the key in the reply, so it must be read first; AtEnd then shows
        // that nothing follows the key.
        bool present = false;
        in >> present;
        ASSERT_TRUE(present);
        PasswordMasterKey received;
        received.LoadMasterKey(in);
        EXPECT_TRUE(in.AtEnd());

        PasswordValue stored;
        ASSERT_TRUE(stored.SetPassword(*serverKey, true, CZVSecureWString("broker secret")));
        CZVSecureWString decrypted;
        EXPECT_EQ(stored.GetPassword(received, decrypted), PasswordValue::PasswordOK);
        EXPECT_STREQ(decrypted.Get(), "broker secret");
    }
}

// A server whose key was never made answers like one without the right.
TEST(GetPasswordMasterKey, NoKeyGivesTheSingleByteZero)
{
    // Configure and TLS are both given, so only the absent key can cause the 0.
    TagRequestServer server(Rights::Configure);
    ASSERT_TRUE(server.harness.started);
    TagClient client(server.harness.Port(), 69, true);
    ASSERT_TRUE(client.ok);
    Bytes reply;
    ASSERT_TRUE(client.Request(74, Bytes {}, reply));
    EXPECT_EQ(reply, Bytes {0});
}

} // namespace ZV_TEST_FILE_ID
