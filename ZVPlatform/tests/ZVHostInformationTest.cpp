/*
 * Checks the host name and operating system details that CZVHostInformation gathers on
 * construction, the reader for the small system files behind them, and the printed form. Expected
 * values come from the running machine, so the tests hold on any Linux host.
 */
#include "ZVHostInformation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "RecordingTextOutput.h"
#include "ZVTestTempDir.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(CZVHostInformationTest, CollectsHostNameAndFourParts)
{
    CZVHostInformation host;
    char name[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte ends the string even if
    // the name fills the rest.
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(host.GetHostName(), name);

    ASSERT_EQ(host.GetOSInformationCount(), 4);
    EXPECT_EQ(host.GetOSInformation(0), "Linux");
    EXPECT_EQ(host.GetOSInformation(1), CZVHostInformation::ReadOSInformationFile("/proc/sys/kernel/osrelease"));
    EXPECT_FALSE(host.GetOSInformation(1).empty());
    // Derived from the pointer size of this build: 8 bytes give "64 Bit OS".
    EXPECT_EQ(host.GetOSInformation(3), std::to_string(sizeof(void*) * 8) + " Bit OS");
    // An index past the last part or below 0 gives an empty text and not an error.
    EXPECT_EQ(host.GetOSInformation(4), "");
    EXPECT_EQ(host.GetOSInformation(-1), "");

    std::string all;
    host.GetAllOSInformation(all);
    EXPECT_EQ(all, host.GetOSInformation(0) + ", " + host.GetOSInformation(1) + ", " + host.GetOSInformation(2) +
                       ", " + host.GetOSInformation(3));
}

TEST(CZVHostInformationTest, ReadOSInformationFile)
{
    ZVTestTempDir dir;
    struct Case {
        char const* what;
        std::string content;  // written to a file unless the path is given
        std::string path;
        std::string expected;
    };
    Case const cases[] = {
        {"trailing white space removed", "Linux \t\r\n\n", "", "Linux"},
        {"inner white space kept", "#1 SMP Debian 6.1\n", "", "#1 SMP Debian 6.1"},
        {"at most 80 bytes", std::string(100, 'x'), "", std::string(80, 'x')},
        {"empty file", "", "", ""},
        {"missing file", "", dir.File("missing"), "Read '" + dir.File("missing") + "' failed"},
        // A folder opens but cannot be read.
        {"unreadable", "", dir.Path(), "Read '" + dir.Path() + "' failed"},
    };
    int n = 0;
    for (Case const& c : cases) {
        std::string path = c.path;
        // Rows without a path get a file of their own, f0, f1 and so on, even when the content is
        // empty; rows with a path are read as they stand.
        if (path.empty()) {
            path = dir.File("f" + std::to_string(n++));
            std::ofstream(path, std::ios::binary) << c.content;
        }
        EXPECT_EQ(CZVHostInformation::ReadOSInformationFile(path.c_str()), c.expected) << c.what;
    }
}

TEST(CZVHostInformationTest, PrintHostInformation)
{
    CZVHostInformation host;
    RecordingTextOutput out;
    // Fixes the line ending, so that the expected text can be built with "\n".
    out.SetLineTermination(TextLineTerminationLF);
    host.PrintHostInformation(out);
    std::string expected = "Host Information:\n";
    // Each part goes on its own line after a tab, in index order.
    for (int i = 0; i < host.GetOSInformationCount(); ++i)
        expected += "\t" + host.GetOSInformation(i) + "\n";
    EXPECT_EQ(out.m_Text, expected);
}

}  // namespace ZV_TEST_FILE_ID
