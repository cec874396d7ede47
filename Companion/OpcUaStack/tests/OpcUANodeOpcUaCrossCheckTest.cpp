/*
 * Checks the binary encoding against node-opcua in two rounds that exchange text files. In the
 * first, the script writes one line per type, a name and the hex of a sample; each is loaded and
 * saved here and must give the same hex. In the second, the script reads the bytes saved here and
 * reports differences by name. The order matters: the file with our bytes is filled and closed
 * before the second run starts.
 */
#include "OpcUAEncoding.h"
#include "OpcUAHelloMessages.h"
#include "OpcUAType.h"

#include "BinaryInputFromReadOnlyData.h"
#include "ZVTestNodeOpcUa.h"
#include "ZVTestProcess.h"
#include "ZVTestTempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Lower case without spaces, as the script writes it, since the two texts are compared directly.
std::string ToHex(std::string const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char const c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string FromHex(std::string const& hex)
{
    std::string bytes;
    // Takes two digits at a time; a single digit left at the end is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The answer file of the script: name -> the rest of its line.
std::map<std::string, std::string> ReadAnswers(std::string const& path)
{
    std::map<std::string, std::string> answers;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto const space = line.find(' ');
        // Splits at the first space only. A name followed by a space and nothing else gives an
        // empty answer, which the decode round uses for no difference; a line without a space is
        // dropped.
        if (space != std::string::npos)
            answers[line.substr(0, space)] = line.substr(space + 1);
    }
    return answers;
}

} // namespace

// node-opcua encodes a sample of every request, response and structure this
// library decodes (each field filled) and of the connection messages; each
// decodes here and saves as the same bytes, and node-opcua decodes what we
// saved to the sample's fields.
TEST(OpcUANodeOpcUa, EncodingsAreByteIdentical)
{
    std::string why;
    std::string const skipped = "the binary encoding is not compared with node-opcua";
    std::string const package = ZVTestNodeOpcUa(skipped, why);
    if (package.empty()) {
        if (why.ends_with(skipped))
            GTEST_SKIP() << why;
        FAIL() << why;
    }
    // A copy of the list, because the three connection messages are not in it and are added here.
    std::vector<OpcUATypeInfo const*> types(OpcUAAllTypeInfos().begin(), OpcUAAllTypeInfos().end());
    types.insert(types.end(), {&OpcUAHelloRequest::TypeInfo, &OpcUAHelloResponse::TypeInfo,
                               &OpcUAErrorMessage::TypeInfo});

    ZVTestTempDir temp;
    std::string const script = ZV_TEST_FIXTURES "/opcua-encode-samples.js";
    std::vector<std::string> command {"node", script, package, temp.File("theirs"), "encode"};
    for (OpcUATypeInfo const* info : types)
        command.push_back(info->m_Name);
    std::string output;
    ASSERT_EQ(ZVTestProcess::Run(command, output, 120000), 0) << output;
    auto const theirs = ReadAnswers(temp.File("theirs"));

    std::ofstream ours(temp.File("ours"));
    for (OpcUATypeInfo const* info : types) {
        SCOPED_TRACE(info->m_Name);
        auto const found = theirs.find(info->m_Name);
        ASSERT_NE(found, theirs.end());
        // An answer beginning with "!" is the script's error text and not hex, so it must not
        // reach FromHex.
        ASSERT_FALSE(found->second.starts_with("!")) << found->second;
        std::string const bytes = FromHex(found->second);
        BinaryInputFromReadOnlyData in(BinaryStringLengthNotAllowed,
                                       reinterpret_cast<unsigned char const*>(bytes.data()),
                                       static_cast<unsigned>(bytes.size()));
        // Makes an empty object of the described type, so one loop can load and save the types
        // through OpcUAType.
        std::unique_ptr<OpcUAType> const value = info->m_Create();
        ASSERT_NO_THROW(value->LoadUAItem(in));
        EXPECT_EQ(OpcUAEncoding::Remaining(in), 0u);
        OpcUABinaryStringOutput out;
        value->SaveUAItem(out);
        EXPECT_EQ(ToHex(out.GetBytes()), found->second);
        ours << info->m_Name << ' ' << ToHex(out.GetBytes()) << '\n';
    }
    // Flushes the file, so that the second run sees every line.
    ours.close();

    ASSERT_EQ(ZVTestProcess::Run({"node", script, package, temp.File("decoded"), "decode", temp.File("ours")},
                                 output, 120000),
              0)
        << output;
    auto const decoded = ReadAnswers(temp.File("decoded"));
    // Without the count, a type missing from the answers would go unnoticed in the loop below.
    EXPECT_EQ(decoded.size(), types.size());
    for (auto const& [name, difference] : decoded)
        EXPECT_EQ(difference, "") << name;
}

} // namespace ZV_TEST_FILE_ID
