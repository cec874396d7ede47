/*
 * Wraps a transaction's command in the envelope of its protocol kind and unwraps the reply down to
 * the data behind the end code. Both directions switch on m_Address.m_ProtocolKind, so a kind
 * changed while a reply is outstanding would have that reply read by the wrong layout. Replies are
 * peeled in layers: Host Link end code or FINS/TCP header, then the FINS header with its SID, then
 * the FINS end code; FINS/UDP enters at the last one. A device error at one layer ends the walk
 * there.
 */
#include "OmronProtocol.h"

#include "IORxFrame.h"
#include "IORxFrameByteArray.h"
#include "IORxFrameWindow.h"
#include "IOTxFrameBuffer.h"
#include "IOTxFrameHex.h"
#include "OmronErrors.h"

#include <stdexcept>

namespace {

constexpr unsigned char ShortHeaderICF = 0x40;
constexpr unsigned char FullHeaderICF = 0xC0;
// "FINS", length, command, error code.
constexpr unsigned int FinsTcpHeaderLength = 16;
constexpr unsigned int FinsTcpSendFrameCommand = 2;
// The length field counts the command and error code fields and the FINS
// frame: less than 9 leaves no FINS frame to read.
constexpr unsigned int FinsTcpShortestLength = 9;

} // namespace

void COmronProtocol::BuildOmronRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    // The FINS/TCP branch patches a fixed offset and uses the total frame length, so leftovers
    // from an earlier request would spoil both.
    frame.ResetTxFrame();
    switch (m_Address.m_ProtocolKind) {
    case OmronHostLink:
        frame.PutUint8('@');
        BuildCModeCommand(frame, hints);
        break;
    case OmronFINSInHostLink: {
        frame.PutUint8('@');
        m_Address.AddHostLinkAddress(frame);
        frame.PutChars("FA0", 3);
        // The adapter lets the same BuildFinsCommand serve each FINS envelope; the transaction
        // writes bytes and need not know that they travel as digits.
        IOTxFrameHex hex(frame);
        BuildFinsCommand(hex, hints);
        break;
    }
    case OmronFINSUdp:
        BuildFinsCommand(frame, hints);
        break;
    // Any kind not listed above is treated as FINS/TCP, here and in ProcessOmronReply alike.
    default:
        frame.PutChars("FINS", 4);
        // Holds the place of the length, which is known only after the command is built.
        frame.PutUint32BE(0);
        frame.PutUint32BE(FinsTcpSendFrameCommand);
        frame.PutUint32BE(0);
        BuildFinsCommand(frame, hints);
        // The 8 bytes not counted are "FINS" and the length itself. A 20-byte FINS frame makes 36
        // bytes in all and a length of 28.
        frame.PutUint32BEAtOffset(4, frame.GetLength() - 8);
        break;
    }
}

bool COmronProtocol::ProcessOmronReply(IORxFrame const& frame)
{
    // The transaction's handlers run inside this try too, so an out_of_range thrown while they
    // decode data also ends as a format error.
    try {
        bool finished = false;
        switch (m_Address.m_ProtocolKind) {
        case OmronHostLink:
            if (ProcessHostLinkEndCode(frame, finished))
                return finished;
            return ProcessCModeCommandResponse(frame);
        case OmronFINSInHostLink: {
            if (ProcessHostLinkEndCode(frame, finished))
                return finished;
            unsigned int const length = frame.GetLength();
            // The digit pairs start at character 7. The comparison keeps the unsigned subtraction
            // from wrapping, and an odd last digit is dropped: 36 characters give 29 / 2 = 14
            // bytes.
            unsigned int const count = length > 7 ? (length - 7) / 2 : 0;
            if (count > HostLinkFINSReplySize) {
                ProcessReplyFormatError("FINS reply of " + std::to_string(count) + " bytes exceeds " +
                                        std::to_string(HostLinkFINSReplySize));
                return true;
            }
            unsigned char bytes[HostLinkFINSReplySize];
            for (unsigned int i = 0; i < count; ++i)
                bytes[i] = frame.GetTwoHexDigits(7 + 2 * i);
            return ProcessFinsReplyWithHeader(IORxFrameByteArray(bytes, count));
        }
        case OmronFINSUdp:
            return ProcessFinsReplyFromCommandCode(frame);
        default: {
            unsigned int const length = frame.GetUint32BE(4);
            uint32_t const error = frame.GetUint32BE(12);
            // The error code is judged before the length, so an error message without a FINS frame
            // is reported as the device's error.
            if (error != 0)
                return ProcessErrorResponse(COmronErrorFinsTcp(error));
            // Reading offset 12 has already required 16 bytes, so the right-hand subtraction
            // cannot wrap, and the first test protects length - 8. A length of 28 in a 36-byte
            // message passes, as 20 bytes are both claimed and present.
            if (length < FinsTcpShortestLength || length - 8 > frame.GetLength() - FinsTcpHeaderLength) {
                ProcessReplyFormatError("FINS/TCP length " + std::to_string(length) + " invalid for a " +
                                        std::to_string(frame.GetLength()) + " byte message");
                return true;
            }
            return ProcessFinsReplyWithHeader(IORxFrameWindow(frame, FinsTcpHeaderLength, length - 8));
        }
        }
    } catch (std::out_of_range const&) {
        ProcessReplyFormatError("Reply of " + std::to_string(frame.GetLength()) + " bytes is too short");
        return true;
    }
}

// The "IC" and end-code checks of a Host Link text; true when they decided
// the reply (finished then holds the result).
bool COmronProtocol::ProcessHostLinkEndCode(IORxFrame const& frame, bool& finished)
{
    unsigned int const length = frame.GetLength();
    // "IC" takes the place of the command code and needs only 5 characters, so it is tested before
    // the end code at characters 5 and 6.
    if (length > 4 && frame.GetUint8(3) == 'I' && frame.GetUint8(4) == 'C') {
        finished = ProcessErrorResponse(COmronErrorHostLinkInvalidCommand());
        return true;
    }
    if (length > 6) {
        uint8_t const code = frame.GetTwoHexDigits(5);
        if (code != 0) {
            finished = ProcessErrorResponse(COmronErrorHostLinkEndCode(code));
            return true;
        }
    }
    return false;
}

bool COmronProtocol::ProcessFinsReplyWithHeader(IORxFrame const& frame)
{
    unsigned char const icf = frame.GetUint8(0);
    unsigned int sidOffset = 0;
    if (icf == ShortHeaderICF)
        sidOffset = 3;
    else if (icf == FullHeaderICF)
        sidOffset = 9;
    else
        return false;
    // Keeps a late answer to a request with another SID from being taken for the current one.
    if (frame.GetUint8(sidOffset) != m_Address.m_ServiceId)
        return false;
    return ProcessFinsReplyFromCommandCode(IORxFrameWindow(frame, sidOffset + 1));
}

bool COmronProtocol::ProcessFinsReplyFromCommandCode(IORxFrame const& frame)
{
    unsigned int endCodeLength = 0;
    COmronErrorFinsEndCode const endCode = COmronErrorFinsEndCode::ExtractEndCode(frame, 2, endCodeLength);
    if (endCode.IsError())
        return ProcessErrorResponse(endCode);
    unsigned int const dataOffset = 2 + endCodeLength;
    // A reply may end with its end code; the handler is still called, with a frame of length 0.
    if (dataOffset == frame.GetLength()) {
        IORxFrameByteArray const empty(nullptr, 0);
        return ProcessFinsCommandResponse(empty);
    }
    return ProcessFinsCommandResponse(IORxFrameWindow(frame, dataOffset));
}
