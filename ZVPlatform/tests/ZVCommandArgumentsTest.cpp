#include "ZVCommandArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZVStdoutCapture.h"

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

struct Parsed {
    bool result;
    std::vector<std::string> arguments; // options as "-name", values as "=text"
    std::string output;
};

Parsed Parse(std::vector<std::string> line)
{
    std::vector<char*> argv;
    for (auto& a : line)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    CZVCommandArguments arguments;
    Parsed parsed;
    {
        ZVStdoutCapture capture;
        parsed.result = arguments.ReadArguments(static_cast<int>(line.size()), argv.data());
        parsed.output = capture.Finish();
    }
    CZVCommandArguments const& reader = arguments;
    while (auto const* a = reader.GetNextArgument())
        parsed.arguments.push_back((a->m_IsOption ? "-" : "=") + a->m_Text);
    EXPECT_EQ(reader.GetNextArgument(), nullptr) << "after the last argument";
    EXPECT_EQ(reader.GetCount(), static_cast<int>(parsed.arguments.size()));
    return parsed;
}

} // namespace

TEST(ZVCommandArguments, SplitsOptionsAndValuesInOrder)
{
    struct Case {
        std::vector<std::string> line;
        bool result;
        std::vector<std::string> arguments;
        std::string output;
    };
    Case const cases[] = {
        {{"prog", "-port", "20295", "config"}, true, {"-port", "=20295", "=config"}, ""},
        {{"prog"}, true, {}, ""},
        {{"prog", "--verbose", "", "a-b"}, true, {"--verbose", "=", "=a-b"}, ""},
        {{"prog", "-a", "-", "b"}, false, {"-a"}, "Error: Argument #2 invalid\n"},
    };
    for (auto const& c : cases) {
        Parsed parsed = Parse(c.line);
        EXPECT_EQ(parsed.result, c.result) << c.line.size();
        EXPECT_EQ(parsed.arguments, c.arguments);
        EXPECT_EQ(parsed.output, c.output);
    }
}

// Arguments are cut to 1024 bytes, never inside a UTF-8 character.
TEST(ZVCommandArguments, LongArgumentsAreCut)
{
    std::string const ascii(2000, 'a');
    std::string const straddling = std::string(1023, 'b') + "\xC3\xA9";
    Parsed parsed = Parse({"prog", ascii, straddling});
    ASSERT_TRUE(parsed.result);
    ASSERT_EQ(parsed.arguments.size(), 2u);
    EXPECT_EQ(parsed.arguments[0], "=" + std::string(1024, 'a'));
    EXPECT_EQ(parsed.arguments[1], "=" + std::string(1023, 'b'));
}

}  // namespace ZV_TEST_FILE_ID
