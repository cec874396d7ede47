#pragma once

// The requesting end of the MELSEC MC protocol in the ASCII formats 1 to 4
// on a serial line. Requests go out exactly as the driver built them (after
// the receive buffer is emptied); the response is read byte by byte: a frame
// from STX to ETX and its trailer (sum check; in format 4 also CR LF), or an
// ACK or NAK frame whose length the format and the station field give.
// Format 3 answers "GG", "NN" and "QNAK" end at ETX. Complete responses go
// to the handler whole; stray bytes are reported as discarded, a sum-check
// mismatch as communication error 2, a buffer overrun as error 0. The
// driver's transaction time-out ends a request that gets no response.
#include "CommProtocol.h"
#include "IORxFrameBuffer.h"

class COMMPROTOCOLS_API CommProtocolMelsecSerialMaster : public CommProtocol {
public:
    static constexpr unsigned int ResponseBufferSize = 2048;

    enum RxState : unsigned char {
        RxIdle = 0,
        RxUntilETX = 1,
        RxTrailer = 2,
        RxAckNak = 3,
    };

    // format: 1 to 4.
    CommProtocolMelsecSerialMaster(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name,
                                   unsigned char format, bool verbose);

    void SetFormat(unsigned char format) { m_Format = format; }
    unsigned char GetFormat() const { return m_Format; }
    RxState GetRxState() const { return m_State; }

    // Empties the receive buffer (its unprocessed bytes reported as
    // discarded, also when there are none), then sends the frame unchanged.
    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    // Back to idle with an empty buffer.
    void IOLinkFailed() override;

private:
    void ProcessByte(unsigned char byte);
    bool Store(unsigned char byte);
    void AtETX();
    void CheckTrailer();
    unsigned int AckNakLength() const;
    void Complete();

    unsigned char m_Format;
    RxState m_State = RxIdle;
    IORxFrameBuffer m_Response {ResponseBufferSize};
    unsigned int m_ExpectedLength = 0;
    unsigned int m_TrailerLength = 0;
};
