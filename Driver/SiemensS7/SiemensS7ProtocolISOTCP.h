#pragma once

// ISO-on-TCP framing of a request: the TPKT header (version 3, the whole
// frame's length) and a COTP TPDU whose header and data field the derived
// class writes. A reply is cut into the TPDU's header and data windows.
#include <string>

class IORxFrame;
class IOTxFrameBuffer;

class SiemensS7ProtocolISOTCP {
public:
    virtual ~SiemensS7ProtocolISOTCP() = default;

    static constexpr unsigned int TPKTLength = 4;

protected:
    // Appends the whole request to frame.
    void BuildIsoTcpRequest(IOTxFrameBuffer& frame);
    // Cuts the reply (one whole TPKT) into its windows for ProcessTPDU; the
    // TPKT's length beyond the bytes received is not read. True when the
    // transaction is finished.
    bool ProcessIsoTcpReply(IORxFrame const& frame);

    virtual void BuildTPDUHeader(IOTxFrameBuffer& frame) = 0;
    virtual void BuildTPDUDataField(IOTxFrameBuffer& frame) = 0;
    virtual bool ProcessTPDU(IORxFrame const& header, IORxFrame const& data) = 0;
    // A reply the framing cannot be read from: fails the transaction with a
    // reply-format error; true.
    virtual bool FailReplyFormat(std::string const& text) = 0;
};
