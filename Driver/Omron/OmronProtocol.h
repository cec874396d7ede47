#pragma once

// The request envelope and reply dispatch every Omron transaction shares,
// carried as the transaction's second base class. The protocol kind of the
// PLC address picks the envelope:
//   0 Host Link: '@' and the transaction's Host Link command (which writes
//     the unit digits itself);
//   1 FINS in Host Link: '@', the unit digits, "FA", '0', then the FINS
//     header and command as hex digit pairs;
//   2 FINS/UDP: the FINS header and command;
//   3 FINS/TCP: "FINS", the length of what follows it (u32 BE), command 2,
//     error code 0, then the FINS header and command.
// Replies come as the link protocols hand them over: a whole Host Link text
// ('@', unit, command, end code, data), a FINS/UDP reply from its command
// code on, or a whole FINS/TCP message. A FINS reply with a header is
// accepted only with ICF 0x40 (short header, SID at 3) or 0xC0 (full header,
// SID at 9) and the request's SID; another is refused and the request goes
// again. Device errors go to ProcessErrorResponse; a reply too short for
// what is read from it fails as a reply-format error, and nothing is read
// or written past a buffer.
#include "OmronPLCAddress.h"

#include <string>

class CDeviceError;
class IORxFrame;
class IOTxFrame;
class IOTxFrameBuffer;
class MessageHintsSend;

class COmronProtocol {
public:
    // Bytes a FINS reply carried in Host Link may decode to.
    static constexpr unsigned int HostLinkFINSReplySize = 1024;

    explicit COmronProtocol(COmronPLCAddress const& address) : m_Address(address) {}
    virtual ~COmronProtocol() = default;

    COmronPLCAddress const& GetPLCAddress() const { return m_Address; }
    uint8_t GetProtocolKind() const { return m_Address.m_ProtocolKind; }
    void SetProtocolKind(uint8_t kind) { m_Address.m_ProtocolKind = kind; }

    void BuildOmronRequest(IOTxFrameBuffer& frame, MessageHintsSend& hints);
    // True: the transaction is finished; false: send the next request (or
    // the same one again, for a refused FINS reply).
    bool ProcessOmronReply(IORxFrame const& frame);

    // Slots supplied by the transaction, in this order.
    virtual void BuildCModeCommand(IOTxFrameBuffer& frame, MessageHintsSend& hints) = 0;
    virtual void BuildFinsCommand(IOTxFrame& frame, MessageHintsSend& hints) = 0;
    // True: the transaction is finished.
    virtual bool ProcessErrorResponse(CDeviceError const& error) = 0;
    virtual bool ProcessCModeCommandResponse(IORxFrame const& frame) = 0;
    // The reply data after the end code.
    virtual bool ProcessFinsCommandResponse(IORxFrame const& data) = 0;
    // A reply that does not have the layout it is read by; finishes the
    // transaction.
    virtual void ProcessReplyFormatError(std::string const& text) = 0;

private:
    bool ProcessHostLinkEndCode(IORxFrame const& frame, bool& finished);
    bool ProcessFinsReplyWithHeader(IORxFrame const& frame);
    bool ProcessFinsReplyFromCommandCode(IORxFrame const& frame);

    COmronPLCAddress m_Address;
};
