#include "ZVUserAccessToken.h"

#include "SecuritySettings.h"
#include "SecuritySettingsParseContext.h"
#include "TextInputZVString.h"

#include "OutputLog.h"
#include "ZVSecureWString.h"
#include "ZVTestTempDir.h"
#include "ZVUserAuthentication.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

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
#if defined(__SANITIZE_ADDRESS__)
    void* handle = dlopen("libcrypt.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
#endif
    return true;
}

bool PamLibraryPresent()
{
    void* handle = dlopen("libpam.so.0", RTLD_LAZY);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

// Runs an account tool, waiting while another test holds the user database
// lock (the tools then exit with 1).
bool RunTool(std::string const& command, char const* input = nullptr)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        FILE* pipe = popen((command + " >/dev/null 2>&1").c_str(), "w");
        if (pipe == nullptr)
            return false;
        if (input != nullptr)
            std::fputs(input, pipe);
        int const status = pclose(pipe);
        if (status == 0)
            return true;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 1)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Test users are "zvt<pid>_..." and test groups "zvg<pid>_...". Those of a
// test program that crashed are removed once their process is gone.
void RemoveStaleTestAccounts()
{
    struct Database {
        char const* file;
        char const* format;
        char const* remove;
    };
    Database const databases[] = {
        {"/etc/passwd", "zvt%u_%*u_%*x:%n", "userdel "},
        {"/etc/group", "zvg%u_%*u_%*x%*c:%n", "groupdel "},
    };
    for (Database const& database : databases) {
        std::ifstream in(database.file);
        std::string line;
        std::vector<std::string> stale;
        while (std::getline(in, line)) {
            unsigned pid = 0;
            int used = 0;
            if (std::sscanf(line.c_str(), database.format, &pid, &used) < 1 || used == 0)
                continue;
            if (pid != unsigned(getpid()) && access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0)
                stale.push_back(line.substr(0, size_t(used) - 1));
        }
        for (std::string const& name : stale) {
            RunTool(database.remove + name);
            if (database.remove[0] == 'u')
                std::remove(("/etc/pam.d/zvtest-" + name).c_str());
        }
    }
}

// A local user with a password, a primary group, one supplementary group and
// a PAM service that checks the password with pam_unix alone; all removed
// again when the object goes. A third group has the user's id as its group
// id without listing the user.
class TestAccountWithGroups {
public:
    TestAccountWithGroups()
    {
        RemoveStaleTestAccounts();
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        char prefix[40];
        unsigned const n = counter++;
        unsigned const tag = random() & 0xFFFF;
        std::snprintf(prefix, sizeof prefix, "%u_%u_%04x", unsigned(getpid()), n, tag);
        m_User = std::string("zvt") + prefix;
        m_Primary = std::string("zvg") + prefix + "p";
        m_Member = std::string("zvg") + prefix + "m";
        m_SameId = std::string("zvg") + prefix + "u";
        m_Password = "Pw-" + std::to_string(random()) + "!x";
        m_Service = "zvtest-" + m_User;
        m_ServiceFile = "/etc/pam.d/" + m_Service;

        std::ofstream(m_ServiceFile) << "auth     required pam_unix.so nodelay\naccount  required pam_unix.so\n";
        m_bServiceWritten = true;
        if (!RunTool("groupadd " + m_Primary) || !Add(m_Primary) || !RunTool("groupadd " + m_Member) ||
            !Add(m_Member))
            return;
        // The user's id is also given to a group that does not list the user.
        for (int attempt = 0; attempt < 20 && m_Uid < 0; ++attempt) {
            int const id = 20000 + int(random() % 10000);
            if (getpwuid(uid_t(id)) == nullptr && getgrgid(gid_t(id)) == nullptr &&
                RunTool("groupadd -g " + std::to_string(id) + " " + m_SameId) && Add(m_SameId))
                m_Uid = id;
        }
        if (m_Uid < 0)
            return;
        m_bUserCreated = RunTool("useradd -M -N -s /usr/sbin/nologin -u " + std::to_string(m_Uid) + " -g " +
                                 m_Primary + " -G " + m_Member + " " + m_User);
        if (!m_bUserCreated || !RunTool("chpasswd", (m_User + ":" + m_Password + "\n").c_str()))
            return;
        m_bReady = true;
    }
    ~TestAccountWithGroups()
    {
        if (m_bUserCreated)
            RunTool("userdel " + m_User);
        for (auto it = m_Groups.rbegin(); it != m_Groups.rend(); ++it)
            RunTool("groupdel " + *it);
        if (m_bServiceWritten)
            std::remove(m_ServiceFile.c_str());
    }
    TestAccountWithGroups(TestAccountWithGroups const&) = delete;
    TestAccountWithGroups& operator=(TestAccountWithGroups const&) = delete;

    bool Ready() const { return m_bReady; }

    std::string m_User;
    std::string m_Password;
    std::string m_Service;
    std::string m_Primary;
    std::string m_Member;
    std::string m_SameId;
    int m_Uid = -1;

private:
    bool Add(std::string const& group)
    {
        m_Groups.push_back(group);
        return true;
    }

    std::string m_ServiceFile;
    std::vector<std::string> m_Groups;
    bool m_bServiceWritten = false;
    bool m_bUserCreated = false;
    bool m_bReady = false;
};

} // namespace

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
    if (!PamLibraryPresent())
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
    EXPECT_EQ(rights.GetWorldRights(), 0u);
    EXPECT_EQ(rights.GetZoneRights(0), Rights::Refresh);
    EXPECT_EQ(rights.GetZoneRights(1), Rights::Write);
    EXPECT_EQ(rights.GetZoneRights(2), Rights::Force);
    EXPECT_EQ(rights.GetZoneRights(3), Rights::Configure);

    // The same name set without logon gets the guest's rights only.
    CZVUserAccessToken claimed;
    claimed.SetSpecifiedUser(CZVSecureWString(account.m_User));
    settings.GetAccessRightsForUser(&claimed, rights);
    EXPECT_EQ(rights, Rights(Rights::Refresh));
}
