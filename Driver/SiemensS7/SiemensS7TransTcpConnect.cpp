/*
 * Opens and closes the ISO transport connection that S7 requests travel over. Both transactions
 * share one path: BuildRequestFrame lets the ISO-on-TCP layer frame the header that each class
 * supplies, then sets the hints. The connect parses the confirm and keeps both references, which a
 * disconnect needs to name the connection it closes. The disconnect expects no answer and succeeds
 * whatever happens after sending.
 */
#include "SiemensS7TransTcpConnect.h"

#include "IORxFrame.h"
#include "IOTxFrameBuffer.h"
#include "MessageHintsSend.h"

namespace {

// These codes serve both directions: they tag the parameters of the request and are matched again
// when the confirm is parsed.
constexpr uint8_t ParameterTPDUSize = 0xC0;
constexpr uint8_t ParameterCallingTSAP = 0xC1;
constexpr uint8_t ParameterCalledTSAP = 0xC2;
// 2 to the 9th: 512 bytes.
constexpr uint8_t RequestedTPDUSize = 0x09;
// Code, reference, reference, class: the parameters follow.
constexpr unsigned int ConfirmParametersOffset = 6;

// Code, one length byte, then the TSAP itself: a two-byte TSAP 01 02 sent as calling TSAP becomes
// C1 02 01 02.
void PutTsapParameter(IOTxFrameBuffer& frame, uint8_t code, SiemensTransferServiceAccessPoint const& tsap)
{
    frame.PutUint8(code);
    frame.PutUint8(static_cast<unsigned char>(tsap.GetLength()));
    frame.PutBytes(tsap.GetData(), tsap.GetLength());
}

// Formats a TSAP from a confirm for the log. The caller must have checked that offset + length
// lies within the header; bytes beyond MaxLength are left out, and a TSAP that SetData rejects
// gives an empty text.
std::string TsapText(IORxFrame const& header, unsigned int offset, unsigned int length)
{
    SiemensTransferServiceAccessPoint tsap;
    unsigned char bytes[SiemensTransferServiceAccessPoint::MaxLength];
    unsigned int const count = length < sizeof bytes ? length : static_cast<unsigned int>(sizeof bytes);
    for (unsigned int i = 0; i < count; ++i)
        bytes[i] = header.GetUint8(offset + i);
    if (!tsap.SetData(bytes, count))
        return "";
    char text[3 * SiemensTransferServiceAccessPoint::MaxLength + 1];
    return tsap.ToString(text);
}

} // namespace

void SiemensS7TransIsoTcp::BuildRequestFrame(unsigned int, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    BuildIsoTcpRequest(frame);
    // A hook for the derived classes: the default leaves the hints alone, and the disconnect uses
    // it to say that no reply will come.
    SetRequestHints(hints);
}

bool SiemensS7TransIsoTcp::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const& frame,
                                             unsigned int&)
{
    return ProcessIsoTcpReply(frame);
}

bool SiemensS7TransIsoTcp::FailReplyFormat(std::string const& text)
{
    // Passed as an argument and not as the format, so a percent sign in the text is not
    // interpreted.
    FailTransactionBecauseOfReplyFormatError("%s", text.c_str());
    return true;
}

SiemensS7TransTcpConnect::SiemensS7TransTcpConnect(TransactionHost& host, TagIdentification const& tag,
                                                   SiemensTransferServiceAccessPoint const& source,
                                                   SiemensTransferServiceAccessPoint const& destination)
    : SiemensS7TransIsoTcp(host, tag), m_Source(source), m_Destination(destination)
{
    SetTransactionName("TCP Connect");
}

void SiemensS7TransTcpConnect::BuildTPDUHeader(IOTxFrameBuffer& frame)
{
    // The destination reference is 0 because the PLC names its own reference only in the confirm.
    unsigned char const fixed[] = {ConnectionRequest, 0x00, 0x00, 0x00, 0x01, 0x00,
                                   ParameterTPDUSize, 0x01, RequestedTPDUSize};
    frame.PutBytes(fixed, sizeof fixed);
    PutTsapParameter(frame, ParameterCallingTSAP, m_Source);
    PutTsapParameter(frame, ParameterCalledTSAP, m_Destination);
}

bool SiemensS7TransTcpConnect::ProcessTPDU(IORxFrame const& header, IORxFrame const&)
{
    unsigned int const length = header.GetLength();
    if (length == 0)
        return FailReplyFormat("Empty TPDU header in reply");
    uint8_t const code = header.GetUint8(0);
    if (code != ConnectionConfirm) {
        FailTransactionBecauseOfReplyFormatError("Unexpected reply command 0x%02X", code);
        return true;
    }
    // The fixed part must be complete before the references at offsets 1 to 4 are read.
    if (length < ConfirmParametersOffset)
        return FailReplyFormat("Connection confirm of " + std::to_string(length) + " bytes is too short");
    // The confirm is written from the PLC's side: its destination reference is this side's source
    // reference, and its source reference is the one to use as destination from now on.
    m_SourceRef = header.GetUint16BE(1);
    m_DestinationRef = header.GetUint16BE(3);
    // Code, length, value; a parameter cut by the header's end is dropped.
    for (unsigned int offset = ConfirmParametersOffset; offset + 2 <= length;) {
        uint8_t const parameter = header.GetUint8(offset);
        unsigned int const size = header.GetUint8(offset + 1);
        unsigned int const value = offset + 2;
        // Keeps the value reads below inside the header. For D0 00 01 00 02 00 C0 01 09 the length
        // is 9, the value starts at 8 with size 1, and 8 + 1 just fits.
        if (value + size > length)
            break;
        if (parameter == ParameterTPDUSize && size >= 1) {
            // The size is sent as a power of two, so 9 is logged as 512. Shifting a 32-bit value
            // by 32 or more is undefined, hence the 0 for such powers.
            unsigned int const power = header.GetUint8(value);
            TransactionPrintLog(DriverLogTransactions, "C0 TPDU Size = %u", power < 32 ? 1u << power : 0u);
        } else if (parameter == ParameterCallingTSAP) {
            TransactionPrintLog(DriverLogTransactions, "C1 Calling TSAP-ID = %s",
                                TsapText(header, value, size).c_str());
        } else if (parameter == ParameterCalledTSAP) {
            TransactionPrintLog(DriverLogTransactions, "C2 Called TSAP-ID = %s",
                                TsapText(header, value, size).c_str());
        }
        // Unknown parameters are skipped too, and even a size of 0 moves on by two bytes, so the
        // loop ends.
        offset = value + size;
    }
    SetCompletionCodeSuccess();
    return true;
}

SiemensS7TransTcpDisconnect::SiemensS7TransTcpDisconnect(TransactionHost& host, TagIdentification const& tag,
                                                         uint16_t sourceRef, uint16_t destinationRef)
    : SiemensS7TransIsoTcp(host, tag), m_SourceRef(sourceRef), m_DestinationRef(destinationRef)
{
    SetTransactionName("TCP Disconnect");
}

void SiemensS7TransTcpDisconnect::BuildTPDUHeader(IOTxFrameBuffer& frame)
{
    // The destination reference goes first, high byte first: destination 2 and source 1 give 80 00
    // 02 00 01 00.
    unsigned char const header[] = {DisconnectRequest,
                                    static_cast<unsigned char>(m_DestinationRef >> 8),
                                    static_cast<unsigned char>(m_DestinationRef),
                                    static_cast<unsigned char>(m_SourceRef >> 8),
                                    static_cast<unsigned char>(m_SourceRef),
                                    0x00};
    frame.PutBytes(header, sizeof header);
}

void SiemensS7TransTcpDisconnect::SetRequestHints(MessageHintsSend& hints)
{
    hints.SetNoReply();
}

bool SiemensS7TransTcpDisconnect::ProcessTPDU(IORxFrame const&, IORxFrame const&)
{
    SetCompletionCodeSuccess();
    return true;
}

bool SiemensS7TransTcpDisconnect::ProcessReplyFrame(unsigned int, MessageHintsReceive const&, IORxFrame const&,
                                                    unsigned int&)
{
    // The frame is not parsed, so a malformed answer cannot turn the disconnect into a failure.
    SetCompletionCodeSuccess();
    return true;
}

bool SiemensS7TransTcpDisconnect::ProcessReplyFailure(unsigned int, int)
{
    // A missing reply is the expected outcome here and counts as success.
    SetCompletionCodeSuccess();
    return true;
}
