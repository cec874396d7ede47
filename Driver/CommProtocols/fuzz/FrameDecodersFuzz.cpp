// libFuzzer target for the receive frames and the serial frame decoders.
// The front of the input is a script of reader calls at fuzzed offsets and
// counts; the rest is the message, presented as each kind of frame. The
// whole input also goes through the 3964R decoder and, as a receive buffer
// that is consumed frame by frame, through the DF1 decoder of every type and
// check. Hostile input may end only in std::out_of_range / std::logic_error
// (and CBinaryInput::EOFException from the stream-backed frame); any other
// exception, a crash, a leak or a hang is a finding.
#include "BinaryInputFromIORxFrame.h"
#include "BinaryInputFromReadOnlyData.h"
#include "CRCGenDNP.h"
#include "IORxFrameBuffer.h"
#include "IORxFrameByteArray.h"
#include "IORxFrameOnBinaryInput.h"
#include "IORxFrameWindow.h"
#include "MessageDecoder3964R.h"
#include "MessageDecoderDF1.h"
#include "ZVFuzzTarget.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZV_TEST_FILE_ID {

struct Step {
    uint8_t reader;
    uint32_t offset;
    uint32_t count;
    int byteCount;
};

// An offset or count: mostly near the message, sometimes anywhere.
uint32_t Position(FuzzedDataProvider& script, uint32_t length)
{
    if (script.ConsumeBool())
        return script.ConsumeIntegral<uint32_t>();
    return script.ConsumeIntegralInRange<uint32_t>(0, length + 8);
}

std::vector<Step> ReadScript(FuzzedDataProvider& input, uint32_t messageLength)
{
    std::vector<uint8_t> const bytes = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 96));
    FuzzedDataProvider script(bytes.data(), bytes.size());
    std::vector<Step> steps;
    while (script.remaining_bytes() > 0) {
        Step s;
        s.reader = script.ConsumeIntegral<uint8_t>();
        s.offset = Position(script, messageLength);
        s.count = Position(script, messageLength);
        s.byteCount = script.ConsumeIntegralInRange<int>(-1, 5);
        steps.push_back(s);
    }
    return steps;
}

void RunReader(IORxFrame const& frame, Step const& s)
{
    std::string text;
    int n = 0;
    switch (s.reader % 24) {
    case 0: (void)frame.GetUint8(s.offset); break;
    case 1: (void)frame.GetUint16LE(s.offset); break;
    case 2: (void)frame.GetUint16BE(s.offset); break;
    case 3: (void)frame.GetUint24LE(s.offset); break;
    case 4: (void)frame.GetUint24BE(s.offset); break;
    case 5: (void)frame.GetUint32LE(s.offset); break;
    case 6: (void)frame.GetUint32BE(s.offset); break;
    case 7: (void)frame.GetUint48LE(s.offset); break;
    case 8: (void)frame.GetUint64LE(s.offset); break;
    case 9: (void)frame.GetUint64BE(s.offset); break;
    case 10: (void)frame.GetUintVariableLengthLE(s.byteCount, s.offset); break;
    case 11: (void)frame.GetTwoHexDigits(s.offset); break;
    case 12: (void)frame.GetFourHexDigits(s.offset); break;
    case 13: (void)frame.GetTwoDecimalDigits(s.offset); break;
    case 14: (void)frame.GetFourDecimalDigits(s.offset); break;
    case 15: (void)frame.Get7BitEncodedInteger(s.offset, n); break;
    case 16: (void)frame.GetUtf8Character(s.offset, n); break;
    case 17: frame.GetUtf8String(s.offset, s.count, text); break;
    case 18: frame.GetAsciiString(s.offset, s.count, text); break;
    case 19: {
        // Only counts the frame could deliver get a destination of that size.
        if (s.count <= frame.GetLength()) {
            std::vector<unsigned char> out(s.count);
            frame.GetBytes(s.offset, s.count, out.data());
        }
        break;
    }
    case 20: {
        IORxFrameWindow window(frame, s.offset);
        if (window.GetLength() > 0)
            (void)window.GetUint8(s.count % window.GetLength());
        break;
    }
    case 21: {
        IORxFrameWindow window(frame, s.offset, s.count);
        (void)window.GetUint32BE(static_cast<uint32_t>(s.byteCount + 1));
        break;
    }
    case 22: {
        BinaryInputFromIORxFrame stream(&frame);
        stream.Seek(s.offset);
        unsigned int value = 0;
        unsigned short half = 0;
        stream >> value >> half;
        (void)stream.IsEOF();
        break;
    }
    default: {
        BinaryInputFromIORxFrame stream(&frame);
        unsigned char byte = 0;
        while (!stream.IsEOF())
            stream >> byte;
        break;
    }
    }
}

// Runs the script; only the documented exceptions may leave a reader.
void RunScript(IORxFrame const& frame, std::vector<Step> const& steps, bool stream)
{
    for (Step const& s : steps) {
        try {
            RunReader(frame, s);
        } catch (std::logic_error const&) {
            // std::out_of_range and "Unsupported ByteCount"
        } catch (CBinaryInput::EOFException const&) {
            if (!stream)
                std::abort();
        }
    }
}

void RunDecoders(uint8_t const* data, size_t size)
{
    unsigned int const count = static_cast<unsigned int>(size);
    CMessageDecoder3964R block;
    int const result = block.Decode3964RMessage(count, data);
    if (result < 0 || result > 3 || block.GetOutputLength() > CMessageDecoder3964R::OutputBufferSize)
        std::abort();

    for (int type = DF1FullDuplex; type <= DF1HalfDuplexStationPoll; ++type) {
        for (bool crc : {false, true}) {
            for (unsigned int outputSize : {1024u, 16u}) {
                CMessageDecoderDF1 decoder(crc, static_cast<DF1Type>(type), outputSize);
                // Consume the input as a protocol consumes its receive buffer:
                // skip to a DLE, decode, remove what the decoder consumed.
                unsigned int offset = 0;
                while (offset < count) {
                    if (data[offset] != 0x10) {
                        ++offset;
                        continue;
                    }
                    unsigned int consumed = 0;
                    int const r = decoder.DecodeMessage(count - offset, data + offset, consumed);
                    if (r < 0 || r > 7 || decoder.GetOutputLength() > outputSize)
                        std::abort();
                    if (r == 0)
                        break;
                    if (consumed == 0 || consumed > count - offset)
                        std::abort();
                    offset += consumed;
                }
            }
        }
    }
}

ZV_FUZZ_TARGET(FrameDecodersFuzz)(uint8_t const* data, size_t size)
{
    if (size > 65536)
        return 0;
    RunDecoders(data, size);

    FuzzedDataProvider input(data, size);
    std::vector<Step> const steps = ReadScript(input, static_cast<uint32_t>(size));
    std::vector<uint8_t> const message = input.ConsumeRemainingBytes<uint8_t>();

    IORxFrameByteArray array(message.data(), static_cast<unsigned int>(message.size()));
    RunScript(array, steps, false);

    IORxFrameBuffer buffer(static_cast<unsigned int>(message.size() + 4));
    if (!buffer.AddOctets(message.data(), static_cast<unsigned int>(message.size())))
        std::abort();
    RunScript(buffer, steps, false);
    for (Step const& s : steps) {
        try {
            CRCGenDNP crc;
            buffer.CopyDataToDataSink(s.offset, s.count, &crc);
            array.CopyDataToDataSink(s.offset, s.count, &crc);
        } catch (std::out_of_range const&) {
        }
    }
    if (!steps.empty()) {
        buffer.RemoveOctetsFromStartOfBuffer(steps.front().count % (message.size() + 2));
        RunScript(buffer, steps, false);
    }

    IORxFrameWindow window(array, message.size() / 3, static_cast<unsigned int>(message.size() / 2));
    RunScript(window, steps, false);

    BinaryInputFromReadOnlyData stream(BinaryStringLengthNotAllowed, message.data(),
                                       static_cast<unsigned int>(message.size()));
    IORxFrameOnBinaryInput onStream(&stream);
    RunScript(onStream, steps, true);
    return 0;
}

} // namespace ZV_TEST_FILE_ID
