/*
 * Checks how ParseURL splits a URL into scheme, authority and path, and the authority further into
 * user, host and port. Each table case parses into an object that already holds another URL, then
 * compares the result code and all six fields.
 */
#include "UniformResourceLocator.h"

#include <gtest/gtest.h>

#include <string>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(UniformResourceLocator, ParseURL)
{
    struct Case {
        char const* url;
        int result;
        char const* scheme;
        char const* authority;
        char const* path;
        char const* user;
        char const* host;
        char const* port;
    };
    // Result 1 stands for empty input and 2 for input without a colon. The authority needs the two
    // slashes: mailto:x puts x in the path. Query and fragment stay in the path, and the user part
    // may hold a colon, so u:pw@h:1 gives user u:pw, host h and port 1.
    Case const cases[] = {
        {"opc.tcp://operator@plc.local:4840/data", 0, "opc.tcp", "operator@plc.local:4840", "/data", "operator",
         "plc.local", "4840"},
        {"mailto:x", 0, "mailto", "", "x", "", "", ""},
        {"http://host", 0, "http", "host", "", "", "host", ""},
        {"http://host:80", 0, "http", "host:80", "", "", "host", "80"},
        {"http://host/a/b?q=1#f", 0, "http", "host", "/a/b?q=1#f", "", "host", ""},
        {"http://u:pw@h:1/", 0, "http", "u:pw@h:1", "/", "u:pw", "h", "1"},
        {"http://[::1]:80/", 0, "http", "[::1]:80", "/", "", "[", ":1]:80"},
        {"file:///etc/x", 0, "file", "", "/etc/x", "", "", ""},
        {"x:/y", 0, "x", "", "/y", "", "", ""},
        {":", 0, "", "", "", "", "", ""},
        {"", 1, "", "", "", "", "", ""},
        {"no colon here", 2, "", "", "", "", "", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        UniformResourceLocator url;
        // Every field is cleared first, whatever the result.
        ASSERT_EQ(url.ParseURL("old://u@h:1/p"), 0);
        EXPECT_EQ(url.ParseURL(c.url), c.result);
        EXPECT_EQ(url.GetScheme(), c.scheme);
        EXPECT_EQ(url.GetAuthority(), c.authority);
        EXPECT_EQ(url.GetPath(), c.path);
        EXPECT_EQ(url.GetUserInformation(), c.user);
        EXPECT_EQ(url.GetHost(), c.host);
        EXPECT_EQ(url.GetPort(), c.port);
    }
}

}  // namespace ZV_TEST_FILE_ID
