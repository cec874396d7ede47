/*
 * Checks the exact bytes CZVConsole puts on standard output. A table pairs a call with the text it
 * must print, and the loop runs each row on a new console under a new capture, so no colour or
 * cursor state passes between rows.
 */
#include "ZVConsole.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ZVStdoutCapture.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

TEST(ZVConsole, WritesTextAndControlSequences)
{
    // One Write lets through at most 511 bytes, with or without a length argument, so 600 is
    // enough to force the cut.
    std::string const longAscii(600, 'x');
    // 510 ASCII bytes and a two-byte character that would straddle the limit.
    std::string const straddling = std::string(510, 'y') + "\xC3\xA9";
    struct Case {
        char const* what;
        std::function<void(CZVConsole&)> call;
        std::string expected;
    };
    // The straddling text is 510 + 2 = 512 bytes. A plain cut at 511 would keep half of the last
    // character, so 510 bytes are expected.
    Case const cases[] = {
        {"text", [](CZVConsole& c) { c.Write("h\xC3\xA9llo"); }, "h\xC3\xA9llo"},
        {"text with length", [](CZVConsole& c) { c.Write("abcdef", 3); }, "abc"},
        {"long text", [&](CZVConsole& c) { c.Write(longAscii.c_str()); }, std::string(511, 'x')},
        {"long text with length", [&](CZVConsole& c) { c.Write(longAscii.c_str(), 600); }, std::string(511, 'x')},
        {"cut before a character", [&](CZVConsole& c) { c.Write(straddling.c_str()); }, std::string(510, 'y')},
        {"clear screen", [](CZVConsole& c) { c.ClearScreen(); }, "\x1b[2J"},
        {"move cursor", [](CZVConsole& c) { c.MoveCursorTo(3, 17); }, "\x1b[3;17f"},
        {"clear to end", [](CZVConsole& c) { c.ClearToEndOfScreen(); }, "\x1b[0J"},
        {"bright red", [](CZVConsole& c) { c.SetTextColour(CZVConsole::BrightRed); }, "\x1b[0;31;1m"},
        {"green", [](CZVConsole& c) { c.SetTextColour(CZVConsole::Green); }, "\x1b[0;32m"},
        {"yellow", [](CZVConsole& c) { c.SetTextColour(CZVConsole::Yellow); }, "\x1b[0;33m"},
        {"default colour", [](CZVConsole& c) { c.SetTextColour(CZVConsole::Default); }, "\x1b[0;0m"},
        {"cursor visibility",
         [](CZVConsole& c) {
             // Neither call may print anything, hence the empty expected text.
             c.HideCursor();
             c.ShowCursor();
         },
         ""},
    };
    for (auto const& c : cases) {
        CZVConsole console;
        ZVStdoutCapture capture;
        c.call(console);
        EXPECT_EQ(capture.Finish(), c.expected) << c.what;
    }
}

}  // namespace ZV_TEST_FILE_ID
