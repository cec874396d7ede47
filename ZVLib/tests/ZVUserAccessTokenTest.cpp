/*
 * Checks whom an access token counts as, and which rights follow from that. A token that merely
 * carries a name is treated as a guest; confirming the name or a successful Logon makes it an
 * authenticated user. The first tests need no account. The last one creates a real user with
 * groups, logs on through PAM, parses a security settings text and compares the rights it grants,
 * so it runs as root and is skipped otherwise.
 */
#include "ZVUserAccessToken.h"

#include "SecuritySettings.h"
#include "SecuritySettingsParseContext.h"
#include "TextInputZVString.h"

#include "OutputLog.h"
#include "ZVSecureWString.h"
#include "ZVTestPamAccount.h"
#include "ZVTestTempDir.h"
#include "ZVUserAuthentication.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>

// gcc announces the address sanitizer with __SANITIZE_ADDRESS__, clang
// through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define ZV_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested on purpose: a preprocessor without __has_feature would report a syntax error if both
// conditions stood in one expression.
#define ZV_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

using Rights = CSecuritySettingsAccessRights;

CZVUserIdentity Identity(UserIdentityType type, std::string const& name)
{
    CZVUserIdentity identity;
    identity.SetIdentity(type, name);
    return identity;
}

// pam_unix calls crypt_r. Under the address sanitizer that works only when
// libcrypt was loaded with the program (the test targets link it).
bool CryptUsableUnderSanitizer()
{
#if defined(ZV_UNDER_ADDRESS_SANITIZER)
    // RTLD_NOLOAD loads nothing and returns a handle just when the library is already in the
    // process. That handle counts as a reference, which dlclose gives back.
    void* handle = dlopen("libcrypt.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
#endif
    return true;
}

// A test account whose user has a primary group and one supplementary group;
// a third group has the user's id as its group id without listing the user.
class TestAccountWithGroups : public ZVTestPamAccount {
public:
    // The groups must exist before the user that refers to them. When a step fails the constructor
    // returns early and no user is created, so a test has to check Ready() before it uses the
    // account.
    TestAccountWithGroups()
    {
        m_Primary = "zvg" + m_Tag + "p";
        m_Member = "zvg" + m_Tag + "m";
        m_SameId = "zvg" + m_Tag + "u";
        if (!CreateGroup(m_Primary) || !CreateGroup(m_Member))
            return;
        // The user's id is also given to a group that does not list the user.
        std::random_device random;
        for (int attempt = 0; attempt < 20 && m_Uid < 0; ++attempt) {
            // Picks an id from 20000 to 29999. It must be free both as a user id and as a group
            // id, because the user and the m_SameId group share it. m_Uid stays -1 until that
            // group exists, which keeps the loop trying, up to 20 times.
            int const id = 20000 + int(random() % 10000);
            if (getpwuid(uid_t(id)) == nullptr && getgrgid(gid_t(id)) == nullptr &&
                CreateGroup(m_SameId, "-g " + std::to_string(id)))
                m_Uid = id;
        }
        if (m_Uid < 0)
            return;
        CreateUser("-N -u " + std::to_string(m_Uid) + " -g " + m_Primary + " -G " + m_Member);
    }

    std::string m_Primary;
    std::string m_Member;
    std::string m_SameId;
    int m_Uid = -1;
};

} // namespace

// Each row gives one token's expected answers to the five identities. The proven "op" does not
// match "OP", so names are case-sensitive, nor the group "op", so a user name never stands for a
// group. Proving the name "Guest" still yields a guest, not an authenticated user.
TEST(ZVUserAccessToken, MatchingByTokenKind)
{
    CZVUserAccessToken fresh;
    CZVUserAccessToken guest;
    guest.SetGuest();
    CZVUserAccessToken claimed;
    claimed.SetSpecifiedUser(CZVSecureWString("op"));
    CZVUserAccessToken proven;
    proven.SetSpecifiedUser(CZVSecureWString("op"));
    proven.ConfirmSpecifiedUser();
    CZVUserAccessToken provenGuest;
    provenGuest.SetSpecifiedUser(CZVSecureWString("Guest"));
    provenGuest.ConfirmSpecifiedUser();

    CZVUserIdentity const guestEntry = Identity(UserIdentityType::Guest, "Guest");
    CZVUserIdentity const anyone = Identity(UserIdentityType::AuthenticatedUser, "");
    CZVUserIdentity const op = Identity(UserIdentityType::User, "op");
    CZVUserIdentity const opUpper = Identity(UserIdentityType::User, "OP");
    CZVUserIdentity const group = Identity(UserIdentityType::Group, "op");

    struct Case {
        char const* name;
        CZVUserAccessToken const* token;
        bool guest, anyone, op, opUpper, group;
    };
    Case const cases[] = {
        {"new token", &fresh, true, false, false, false, false},
        {"guest", &guest, true, false, false, false, false},
        {"name without proof", &claimed, true, false, false, false, false},
        {"proven name", &proven, false, true, true, false, false},
        {"proven guest name", &provenGuest, true, false, false, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.token->MatchesUserIdentity(guestEntry), c.guest);
        EXPECT_EQ(c.token->MatchesUserIdentity(anyone), c.anyone);
        EXPECT_EQ(c.token->MatchesUserIdentity(op), c.op);
        EXPECT_EQ(c.token->MatchesUserIdentity(opUpper), c.opUpper);
        EXPECT_EQ(c.token->MatchesUserIdentity(group), c.group);
    }
    EXPECT_STREQ(guest.UserName().Get(), "Guest");
    EXPECT_TRUE(guest.GetIdentity() == CZVUserIdentity());
    // The claimed name can still be read although the token matches as a guest, so a name alone
    // says nothing about proof.
    EXPECT_STREQ(claimed.UserName().Get(), "op");
    EXPECT_FALSE(fresh.SetFromCurrentProcess());
}

TEST(ZVUserAccessToken, UserIdsFromThePasswordDatabase)
{
    int uid = -1;
    EXPECT_TRUE(CZVUserAccessToken::UnixGetUIDFromUserName("root", uid));
    EXPECT_EQ(uid, 0);
    EXPECT_FALSE(CZVUserAccessToken::UnixGetUIDFromUserName("zv-no-such-user", uid));
}

// The authentication object is never initialised, so this logon cannot succeed. The token must
// keep the name it had before and stay unauthenticated.
TEST(ZVUserAccessToken, FailedLogonKeepsTheTokenAndTellsWhy)
{
    ZVUserAuthentication notLoaded;
    CZVUserAccessToken token;
    token.SetSpecifiedUser(CZVSecureWString("before"));
    EXPECT_FALSE(token.Logon(notLoaded, CZVSecureWString("root"), CZVSecureWString("x")));
    EXPECT_NE(token.GetLastErrorCode(), 0);
    EXPECT_STRNE(token.GetLastErrorMessage(), "");
    EXPECT_STREQ(token.UserName().Get(), "before");
    EXPECT_FALSE(token.IsAuthenticated());
}

TEST(ZVUserAccessToken, LogonOfARealUserWithGroups)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "creating a test user and groups needs root";
    if (!ZVTestPamLibraryPresent())
        GTEST_SKIP() << "libpam.so.0 is not installed";
    if (!CryptUsableUnderSanitizer())
        GTEST_SKIP() << "libcrypt is not loaded with the test program: pam_unix would crash under the sanitizer";
    TestAccountWithGroups account;
    ASSERT_TRUE(account.Ready()) << "could not create the test user " << account.m_User;

    ZVTestTempDir pamFolder;
    ZVUserAuthentication auth;
    auth.SetPamConfigurationFolder(pamFolder.Path().c_str());
    COutputLogToString log;
    ASSERT_TRUE(auth.InitialiseUserAuthentication(&log)) << log.GetOutputLog();
    ASSERT_TRUE(auth.SetServiceName(account.m_Service.c_str()));

    CZVUserAccessToken token;
    // The wrong password comes first, on the same token: it must leave the name empty, and the
    // logon that follows must clear the error code and message it left behind.
    EXPECT_FALSE(token.Logon(auth, CZVSecureWString(account.m_User), CZVSecureWString(account.m_Password + "x")));
    EXPECT_NE(token.GetLastErrorCode(), 0);
    EXPECT_STRNE(token.GetLastErrorMessage(), "");
    EXPECT_TRUE(token.UserName().Empty());

    ASSERT_TRUE(token.Logon(auth, CZVSecureWString(account.m_User), CZVSecureWString(account.m_Password)))
        << token.GetLastErrorMessage();
    EXPECT_EQ(token.GetLastErrorCode(), 0);
    EXPECT_STREQ(token.GetLastErrorMessage(), "");
    EXPECT_STREQ(token.UserName().Get(), account.m_User.c_str());
    // The primary group and the group that lists the user; a group that
    // merely shares the user's numeric id is not the user's group.
    std::set<std::string> const expected = {account.m_Primary, account.m_Member};
    EXPECT_EQ(token.GetGroupNames(), expected);

    int uid = -1;
    EXPECT_TRUE(CZVUserAccessToken::UnixGetUIDFromUserName(account.m_User.c_str(), uid));
    EXPECT_EQ(uid, account.m_Uid);

    // "*" stands for any authenticated user and "@" marks a group. Each line that should apply
    // grants a right in a zone of its own, so a missing match can be traced to its line. The lines
    // that must not apply grant World rights.
    std::string const text = "Guest: World=Refresh;\n"
                             "*: ZoneA=Refresh;\n" +
                             account.m_User + ": ZoneB=Write;\n" + "@" + account.m_Primary + ": ZoneC=Force;\n" +
                             "@" + account.m_Member + ": ZoneD=Configure;\n" +
                             "@" + account.m_SameId + ": World=Full;\n" +
                             "@root: World=Full;\nsomeoneelse: World=Full;\n";
    TextInputZVString input(text, "R");
    CSecuritySettingsParseContext context(&input, &log);
    CSecuritySettings settings;
    ASSERT_TRUE(settings.ParseText(context)) << log.GetOutputLog();
    Rights rights;
    settings.GetAccessRightsForUser(&token, rights);
    // 0 proves that none of the World lines counted: not the guest's, not the one for the group
    // sharing the user's id, and not those for root's group or another user.
    EXPECT_EQ(rights.GetWorldRights(), 0u);
    EXPECT_EQ(rights.GetZoneRights(0), Rights::Refresh);
    EXPECT_EQ(rights.GetZoneRights(1), Rights::Write);
    EXPECT_EQ(rights.GetZoneRights(2), Rights::Force);
    EXPECT_EQ(rights.GetZoneRights(3), Rights::Configure);

    // The same name set without logon gets the guest's rights only.
    CZVUserAccessToken claimed;
    claimed.SetSpecifiedUser(CZVSecureWString(account.m_User));
    // rights still holds the previous result, so the comparison also shows that the call replaces
    // it rather than adding to it.
    settings.GetAccessRightsForUser(&claimed, rights);
    EXPECT_EQ(rights, Rights(Rights::Refresh));
}

}  // namespace ZV_TEST_FILE_ID
