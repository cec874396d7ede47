/*
 * Supplies the defaults of a clipboard that needs no preparation: starting succeeds, completing
 * does nothing and reading yields no data. Text and buffers are both wrapped in an input stream
 * and passed to the client's ClipboardStoreInput, whose result is returned.
 */
#include "ClipboardInterface.h"

#include "BinaryInput.h"
#include "BinaryInputFromBinaryOutputBuffer.h"
#include "BinaryInputFromReadOnlyData.h"

#include <cstdint>

bool ClipboardInterface::SupportsMultipleDataFormats() { return false; }

bool ClipboardInterface::ClipboardReadBegin(char* /*formats*/, unsigned int /*size*/) { return true; }

std::unique_ptr<CBinaryInput> ClipboardInterface::ClipboardReadData(char const* /*format*/, BinaryStringLength /*mode*/)
{
    return nullptr;
}

void ClipboardInterface::ClipboardReadComplete() {}

bool ClipboardInterface::ClipboardStoreBegin(char* /*formats*/, unsigned int /*size*/) { return true; }

bool ClipboardInterface::ClipboardStoreText(std::string const& text, bool /*unused*/)
{
    // The stream takes its size as unsigned int. Without this check the cast would cut a text of
    // 4294967297 bytes to 1 byte.
    if (text.size() > UINT32_MAX)
        return false;
    // Only raw bytes are stored: the string-length form of the stream does not matter.
    BinaryInputFromReadOnlyData input(BinaryStringLength7Bit, reinterpret_cast<unsigned char const*>(text.data()),
                                      static_cast<unsigned int>(text.size()));
    return ClipboardStoreInput(TextFormat, input);
}

void ClipboardInterface::ClipboardStoreComplete() {}

bool ClipboardInterface::ClipboardStoreData(char const* format, BinaryOutputBuffer const& data)
{
    CBinaryInputFromBinaryOutputBuffer input(data);
    return ClipboardStoreInput(format, input);
}
