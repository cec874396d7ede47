// libFuzzer target for the DNP3 header parser and object parser. Each input is
// parsed by the header parser and by the object parser with and without
// values, read in place and through a window over a larger buffer. Hostile
// bytes may only end in a reported parse error: never a crash, a read past
// the fragment, an exception out of a Try operation, a stall on a huge range
// or an allocation sized by the input. Every report is printed, records are
// logged, so that the outputs run on whatever the parser produced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "DNP3ActivateConfigStatus.h"
#include "DNP3FileCommand.h"
#include "DNP3FileCommandStatus.h"
#include "DNP3FileTransport.h"
#include "DNP3FileTransportStatus.h"
#include "DNP3HeaderParser.h"
#include "DNP3HeaderParserOutput.h"
#include "DNP3ObjectParser.h"
#include "DNP3ObjectParserOutputDebug.h"
#include "IORxFrameByteArray.h"
#include "IORxFrameWindow.h"
#include "OutputLog.h"
#include "TextOutputNull.h"
#include "ZVFuzzTarget.h"

namespace ZV_TEST_FILE_ID {

// Prints values through the debug output and logs every record; checks that
// an error's offset lies inside the fragment.
class FuzzObjectOutput : public DNP3ObjectParserOutputDebug {
public:
    FuzzObjectOutput(CTextOutput& out, unsigned length) : DNP3ObjectParserOutputDebug(out), m_Length(length) {}

    void OnFileCommand(int, int, unsigned char count, DNP3FileCommand const* items) override
    {
        for (unsigned i = 0; i < count; ++i)
            items[i].LogFileCommand(m_Log);
    }
    void OnFileCommandStatus(int, int, unsigned char count, DNP3FileCommandStatus const* items) override
    {
        for (unsigned i = 0; i < count; ++i)
            items[i].LogFileCommandStatus(m_Log);
    }
    void OnFileTransport(int, int, unsigned char count, DNP3FileTransport const* items) override
    {
        for (unsigned i = 0; i < count; ++i)
            items[i].LogFileCommandStatus(m_Log);
    }
    void OnFileTransportStatus(int, int, unsigned char count, DNP3FileTransportStatus const* items) override
    {
        for (unsigned i = 0; i < count; ++i)
            items[i].LogFileTransportStatus(m_Log);
    }
    void OnActivateConfigStatus(DNP3ActivateConfigStatus const* status) override
    {
        status->LogActivateConfigStatus(m_Log);
    }
    void OnUnsupportedFeature(unsigned int offset, char const* text) override
    {
        if (offset > m_Length)
            std::abort();
        DNP3ObjectParserOutputDebug::OnUnsupportedFeature(offset, text);
    }

private:
    unsigned m_Length;
    COutputLogNull m_Log;
};

class FuzzHeaderOutput : public DNP3HeaderParserOutput {
public:
    explicit FuzzHeaderOutput(unsigned length) : m_Length(length) {}
    void OnHeaderItem(int, int, int) override { ++m_Items; }
    void OnUnsupportedFeature(unsigned int offset, char const*) override
    {
        if (offset > m_Length)
            std::abort();
    }

private:
    unsigned m_Length;
    unsigned long long m_Items = 0;
};

void ParseAll(IORxFrame const& frame)
{
    CTextOutputNull text;
    FuzzHeaderOutput headerOutput(frame.GetLength());
    DNP3HeaderParser headerParser(&headerOutput);
    headerParser.TryParseDNP3Header(frame);
    for (bool valuesPresent : {true, false}) {
        FuzzObjectOutput objectOutput(text, frame.GetLength());
        DNP3ObjectParser objectParser(valuesPresent, &objectOutput);
        objectParser.TryParseDNP3ObjectData(frame);
    }
}

ZV_FUZZ_TARGET(DNP3ObjectParserFuzz)(uint8_t const* data, size_t size)
{
    if (size > 4096) // a DNP3 application fragment is at most 2048 bytes in practice
        return 0;
    IORxFrameByteArray frame(data, static_cast<unsigned>(size));
    ParseAll(frame);

    // The same bytes at the start of a larger message: the window must keep
    // the parsers inside them.
    std::vector<uint8_t> larger(data, data + size);
    larger.insert(larger.end(), 64, 0xFF);
    IORxFrameByteArray whole(larger.data(), static_cast<unsigned>(larger.size()));
    IORxFrameWindow window(whole, 0, static_cast<unsigned>(size));
    ParseAll(window);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
