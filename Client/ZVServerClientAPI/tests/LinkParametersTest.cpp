/*
 * Turns text such as "host;Port=1234;User=u" into a CLinkParameters and checks what the getters
 * then return and what the object prints back. Tables hold the text and the expected values, and
 * each row gets a fresh object, so no setting carries over to the next. Text without a password
 * parses with a null master key, while storing a password needs a generated one. Further tests
 * compare connections, build display and cache names and reset the settings.
 */
#include "LinkParameters.h"

#include <gtest/gtest.h>

#include "PasswordMasterKey.h"
#include "TextOutputString.h"
#include "ZVSecureWString.h"

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

// The check in the constructor has to be an EXPECT, because the ASSERT forms return from the
// function and gtest does not allow them there. If no key can be made, the test is marked failed
// but runs on.
struct MasterKey {
    PasswordMasterKey key;
    MasterKey() { EXPECT_TRUE(key.GenerateNew()); }
};

TEST(LinkParameters, TextFormParsesAndPrintsBack)
{
    struct Case {
        char const* text;
        char const* connection;
        char const* server;
        char const* port;
        int family;
        uint32_t method;
        char const* user;
        char const* printed; // null: the text itself
    };
    // The port 20295 is the default and is left out when printing, so "host;Port=20295" comes back
    // as "host". Giving a user moves the method from 1 to 0. Families 2 and 10 are AF_INET and
    // AF_INET6 on Linux, and 0 stands when the text names neither. Keywords match without regard
    // to case but print in one fixed form.
    Case const cases[] = {
        {"host", "", "host", "20295", 0, 1, "", nullptr},
        {"Conn;Server=h;Port=1234;User=u;IPV6", "Conn", "h", "1234", 10, 0, "u", "Conn;Server=h;Port=1234;User=u;IPv6"},
        {"host;IPv4", "", "host", "20295", 2, 1, "", nullptr},
        {"host;NotifyAlarms?MinSeverity=600", "", "host", "20295", 0, 1, "", nullptr},
        {"host;NotifyAlarms?QueryInterval=60&MinSeverity=600", "", "host", "20295", 0, 1, "", nullptr},
        {"host;notifyalarms?minseverity=600", "", "host", "20295", 0, 1, "", "host;NotifyAlarms?MinSeverity=600"},
        {"host;LogLevel=ReadWrite;Timeout=10;DelayBetweenSendAndReceive", "", "host", "20295", 0, 1, "",
         "host;LogLevel=3;Timeout=10;DelayBetweenSendAndReceive"},
        // "Server=" inside a user name's query does not make a connection name.
        {"host;User=u?Server=other&Port=99", "", "other", "99", 0, 0, "u", "other;Port=99;User=u"},
        {"host;Port=20295", "", "host", "20295", 0, 1, "", "host"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        CLinkParameters parameters;
        EXPECT_TRUE(parameters.ParseLinkParameters(nullptr, c.text));
        EXPECT_EQ(parameters.GetConnectionName(), c.connection);
        EXPECT_EQ(parameters.GetServerName(), c.server);
        EXPECT_EQ(parameters.GetPortNumber(), c.port);
        EXPECT_EQ(parameters.GetProtocolFamily(), c.family);
        EXPECT_EQ(parameters.GetSecurityMethod(), c.method);
        EXPECT_EQ(parameters.GetUserName(), c.user);
        EXPECT_EQ(parameters.FormatLinkParameters(), c.printed != nullptr ? c.printed : c.text);
    }
}

// A text given with its length reads only up to a NUL, as the C string
// reader does; what it prints reads back to the same text.
TEST(LinkParameters, TextEndsAtANul)
{
    using namespace std::string_literals;
    struct Case {
        std::string text;
        char const* printed;
    };
    // The s suffix keeps the NULs inside the string and counts them in its size. The second row is
    // 20 characters long, yet both readers must stop after the 12 of "host;Port=99", so the Port=1
    // behind the NUL does not count.
    Case const cases[] = {
        {"\0;Port=20295\0"s, ""},
        {"host;Port=99\0;Port=1"s, "host;Port=99"},
        {"host\0"s, "host"},
        {"Conn;Server=h\0x;IPv6"s, "Conn;Server=h"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.printed);
        CLinkParameters withLength;
        withLength.ParseLinkParameters(nullptr, c.text.data(), static_cast<unsigned>(c.text.size()));
        CLinkParameters asCString;
        asCString.ParseLinkParameters(nullptr, c.text.c_str());
        EXPECT_EQ(withLength.FormatLinkParameters(), c.printed);
        EXPECT_EQ(asCString.FormatLinkParameters(), c.printed);
        std::string const printed = withLength.FormatLinkParameters();
        CLinkParameters again;
        again.ParseLinkParameters(nullptr, printed.data(), static_cast<unsigned>(printed.size()));
        EXPECT_EQ(again.FormatLinkParameters(), printed);
    }
}

TEST(LinkParameters, FailingElementsLeaveTheOthersApplied)
{
    struct Case {
        char const* text;
        char const* port;
        uint16_t timeout;
    };
    // 30 is the timeout that stays when no valid one is given. 99999, more than a uint16_t can
    // hold, is refused, and the port after it still applies. An empty element between two
    // semicolons is an error too, yet the Timeout=5 behind it is taken.
    Case const cases[] = {
        {"host;Bogus=1;Port=1234", "1234", 30},
        {"host;Port=1234;Timeout=ten", "1234", 30},
        {"host;Timeout=99999;Port=1234", "1234", 30},
        {"host;NotifyAlarms?Other=1;Timeout=5", "20295", 5},
        {"host;;Timeout=5", "20295", 5},
        {"host;LogLevel=loud;Timeout=7", "20295", 7},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        CLinkParameters parameters;
        // False means that at least one element failed, not that the object is unchanged.
        EXPECT_FALSE(parameters.ParseLinkParameters(nullptr, c.text));
        EXPECT_EQ(parameters.GetServerName(), "host");
        EXPECT_EQ(parameters.GetPortNumber(), c.port);
        EXPECT_EQ(parameters.GetTimeout(), c.timeout);
    }
}

TEST(LinkParameters, LogLevelNamesAndNumbers)
{
    struct Case {
        char const* value;
        int level;
    };
    // A number needs no name of its own: 7 lies above Data, the highest name here with 4, and is
    // kept as given.
    Case const cases[] = {{"None", 0}, {"request", 2}, {"READWRITE", 3}, {"Data", 4}, {"1", 1}, {"7", 7}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        CLinkParameters parameters;
        EXPECT_TRUE(parameters.ParseLinkParameters(nullptr, (std::string("h;LogLevel=") + c.value).c_str()));
        EXPECT_EQ(parameters.GetLogLevel(), c.level);
    }
}

TEST(LinkParameters, PasswordIsStoredEncryptedAndNeverPrinted)
{
    // The password is encrypted with the key given to the parse, so reading it back and checking
    // it need that same key. The second key exists to show that an unrelated one fails the check.
    MasterKey key;
    MasterKey other;
    CLinkParameters parameters;
    ASSERT_TRUE(parameters.ParseLinkParameters(&key.key, CZVSecureWString("h;User=u;Pass=s3cret")));
    EXPECT_EQ(parameters.FormatLinkParameters(), "h;User=u");
    CZVSecureWString password;
    EXPECT_EQ(parameters.GetPassword().GetPassword(key.key, password), PasswordValue::PasswordOK);
    EXPECT_EQ(password.Compare("s3cret"), 0);
    EXPECT_TRUE(parameters.CheckIntegrity(&key.key));
    EXPECT_FALSE(parameters.CheckIntegrity(&other.key));
    // Without a key a password cannot be stored.
    EXPECT_FALSE(parameters.ParseLinkParameters(nullptr, "h;Pass=x"));

    ASSERT_TRUE(parameters.SetLogonAuthentication("v", &key.key, CZVSecureWString("pw")));
    EXPECT_EQ(parameters.GetSecurityMethod(), 0u);
    // This sets method 2 and also clears the user and the password, so nothing of the earlier
    // logon stays behind.
    parameters.SetNoAuthentication();
    EXPECT_EQ(parameters.GetSecurityMethod(), 2u);
    EXPECT_TRUE(parameters.GetUserName().empty());
    EXPECT_TRUE(parameters.GetPassword().IsEmpty());
}

TEST(LinkParameters, CompareOrdersRecentConnections)
{
    struct Case {
        char const* a;
        char const* b;
        int sign;
    };
    // With a connection name on both sides the servers are ignored, so the last row is equal
    // although z and a differ. With a name on one side the unnamed set comes first, even "z"
    // before "Named".
    Case const cases[] = {
        {"h", "h", 0},
        {"a", "b", -1},
        {"h;Port=1", "h;Port=2", -1},
        {"h;IPv4", "h;IPv6", -1},
        {"h;User=x", "h", -1},       // method 0 before method 1
        {"h;User=x", "h;User=y", -1}, // user names count for method 0
        {"Named;Server=a", "z", 1},    // a set without connection name sorts first
        {"A;Server=z", "B;Server=a", -1},
        {"A;Server=z", "A;Server=a", 0}, // two connection names: only they count
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        CLinkParameters a;
        CLinkParameters b;
        a.ParseLinkParameters(nullptr, c.a);
        b.ParseLinkParameters(nullptr, c.b);
        int const compare = a.CompareLinkParams(b);
        // Reduces any result to -1, 0 or 1, since only its sign counts: 5 gives 1 - 0 = 1 and -5
        // gives 0 - 1 = -1.
        EXPECT_EQ((compare > 0) - (compare < 0), c.sign);
        EXPECT_EQ(b.CompareLinkParams(a) == 0, c.sign == 0);
        // The functor is a strict less-than, so it must return false for equal sets; sorted
        // containers and std::sort rely on that.
        EXPECT_EQ(CompareLinkParameters()(a, b), c.sign < 0);
    }
}

TEST(LinkParameters, UserNamesOnlyCountForLogonMethod)
{
    MasterKey key;
    CLinkParameters a;
    CLinkParameters b;
    a.SetServerName("h");
    b.SetServerName("h");
    ASSERT_TRUE(a.SetUserName(&key.key, "x"));
    ASSERT_TRUE(b.SetUserName(&key.key, "y"));
    EXPECT_TRUE(a.IsSameDestination(b)); // method 1: the names are not used
    // The switch to method 0 is what makes the same two names x and y tell the destinations apart.
    a.SetLogonAuthentication("x", &key.key, CZVSecureWString("p"));
    b.SetLogonAuthentication("y", &key.key, CZVSecureWString("p"));
    EXPECT_FALSE(a.IsSameDestination(b));
}

TEST(LinkParameters, NamesForDisplayAndCache)
{
    struct Case {
        char const* text;
        char const* target;
        char const* display;
        char const* recent;
        char const* cache;
    };
    // The cache name is built from the server and the port, never from the connection name:
    // "Plant" on server h with no port given yields "h_20295".
    Case const cases[] = {
        {"h", "h", "h", "h", "h_20295"},
        {"h;Port=1234;IPv4", "h:1234", "h:1234 IPv4", "h;Port=1234;IPv4", "h_1234"},
        {"Plant;Server=h;User=op;IPv6", "Plant", "Plant IPv6 (op)", "Plant", "h_20295"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        CLinkParameters parameters;
        ASSERT_TRUE(parameters.ParseLinkParameters(nullptr, c.text));
        std::string text;
        // One string serves three getters in turn, so each of them has to replace the old content;
        // appending would give "hh" for the first row's display text.
        parameters.GetTargetServerName(text);
        EXPECT_EQ(text, c.target);
        parameters.GetDisplayInfo(text);
        EXPECT_EQ(text, c.display);
        CTextOutputString recent;
        parameters.GetRecentConnectionListEntry(recent);
        EXPECT_EQ(recent.GetString(), c.recent);
        parameters.GetCacheName(text);
        EXPECT_EQ(text, c.cache);
    }
}

TEST(LinkParameters, ResetKeepsOnlyTheServerName)
{
    CLinkParameters parameters;
    ASSERT_TRUE(parameters.ParseLinkParameters(nullptr, "C;Server=h;Port=1;IPv6;LogLevel=4;Timeout=5;NotifyAlarms"));
    parameters.ResetParameters();
    EXPECT_EQ(parameters.FormatLinkParameters(), "h");
    parameters.SetLocalhost();
    EXPECT_EQ(parameters.FormatLinkParameters(), "localhost");
    parameters.SetPortNumber(1234);
    // The 300 is not printed, whereas the first test prints QueryInterval=60, so 300 counts as the
    // default interval.
    parameters.EnableNotifyAlarms(300, 700);
    EXPECT_EQ(parameters.FormatLinkParameters(), "localhost;Port=1234;NotifyAlarms?MinSeverity=700");
}

} // namespace ZV_TEST_FILE_ID
