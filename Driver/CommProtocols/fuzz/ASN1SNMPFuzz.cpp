// libFuzzer target for the ASN.1 parser: the input is walked as BER, every
// constructed encoding entered (to a bounded depth) and every value reader
// and the diagnostic line run on each encoding found. The parser checks each
// length against its level before returning an encoding, so no reader may
// throw: any exception, a crash, a leak or a hang is a finding.
#include "ASN1ParseContext.h"
#include "ASN1ParsedEncoding.h"
#include "DEREncodedOID.h"
#include "IORxFrameByteArray.h"
#include "TextOutputString.h"
#include "ZVTimestamp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void ReadValues(ASN1ParsedEncoding const& encoding, IORxFrame const& frame)
{
    (void)encoding.GetBoolean(frame);
    (void)encoding.GetLong(frame);
    (void)encoding.GetULong(frame);
    (void)encoding.GetLongLong(frame);
    (void)encoding.GetReal(frame);
    DEREncodedOID oid;
    encoding.GetObjectIdentifier(frame, oid);
    std::string text;
    encoding.GetString(frame, text);
    CZVTimestamp time;
    (void)encoding.GetTimestamp(frame, time);
    CTextOutputString line;
    line.SetMaxLength(4096);
    encoding.Format(frame, line);
}

void Walk(ASN1ParseContext& context, IORxFrame const& frame, unsigned int depth)
{
    ASN1ParsedEncoding encoding;
    while (!context.IsEof() && context.ReadASN1Encoding(encoding)) {
        if (encoding.GetDataOffset() + static_cast<unsigned long long>(encoding.GetDataLength()) > frame.GetLength())
            std::abort(); // an encoding that leaves the frame
        ReadValues(encoding, frame);
        if (encoding.IsConstructed() && depth < 64) {
            context.PushConstructedEncoding(encoding);
            Walk(context, frame, depth + 1);
            context.PopConstructedEncoding();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    IORxFrameByteArray frame(data, static_cast<unsigned int>(size));
    try {
        ASN1ParseContext context(frame);
        Walk(context, frame, 0);
    } catch (...) {
        std::abort();
    }
    return 0;
}
