/*
 * Checks that the text and data helpers of the clipboard interface end up in ClipboardStoreInput,
 * using a clipboard that keeps the received bytes in a map by format name.
 */
#include "ClipboardInterface.h"

#include "BinaryInput.h"
#include "BinaryOutputBuffer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {  // unity batches: see cmake/ZVBuildSpeed.cmake

namespace {

// Keeps every stored format's bytes; implements only what must be.
class MemoryClipboard : public ClipboardInterface {
public:
    bool IsClipboardFormatAvailable(char const* format) override { return m_Data.count(format) != 0; }
    unsigned int GetClipboardDataSize(char const* format) override
    {
        auto const it = m_Data.find(format);
        // A format that was never stored has size 0; find is used so that asking does not create
        // an entry.
        return it == m_Data.end() ? 0 : static_cast<unsigned int>(it->second.size());
    }
    bool ClipboardStoreInput(char const* format, CBinaryInput& data) override
    {
        std::vector<unsigned char> bytes;
        unsigned char byte = 0;
        // Reads single bytes until the input runs out, so no length is needed beforehand.
        while (data.TryRead(&byte, 1))
            bytes.push_back(byte);
        // Storing a format again replaces its earlier bytes.
        m_Data[format] = bytes;
        return true;
    }

    std::map<std::string, std::vector<unsigned char>> m_Data;
};

std::vector<unsigned char> BytesOf(std::string const& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

TEST(ClipboardInterface, StoreTextAndStoreDataGoThroughStoreInput)
{
    MemoryClipboard clipboard;
    EXPECT_TRUE(clipboard.ClipboardStoreText("Pump \xC3\xA4", false));

    BinaryOutputBuffer buffer(BinaryStringLength7Bit);
    buffer << 0x01020304u << std::string("ab");
    EXPECT_TRUE(clipboard.ClipboardStoreData("application/x-test", buffer));

    // The text arrives as its bare UTF-8 bytes, without length prefix or terminating zero.
    EXPECT_EQ(clipboard.m_Data["text/plain"], BytesOf("Pump \xC3\xA4"));
    // The number is stored lowest byte first, then the string as length 2 and its characters.
    EXPECT_EQ(clipboard.m_Data["application/x-test"],
              (std::vector<unsigned char>{0x04, 0x03, 0x02, 0x01, 0x02, 'a', 'b'}));
}

} // namespace

}  // namespace ZV_TEST_FILE_ID
