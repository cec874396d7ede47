#pragma once

// Delimits the replies of IDEC MicroSmart PLCs on a serial line. The driver
// builds each request whole (ENQ, device number, command, block check, CR)
// and this link sends it unchanged. A reply starts with ACK or NAK (with
// protocol 0; with any other protocol a message starts with ENQ), ends with
// CR and carries two hex digits before the CR: the XOR of every byte before
// them, the leading character included. A good reply goes to the handler
// whole, leading character and CR included.
//
// A message shorter than 4 bytes at its CR has no room for its leading
// character and check digits: it is a framing error and its bytes are
// discarded.
#include "CommProtocol.h"
#include "IORxFrameBuffer.h"

class COMMPROTOCOLS_API CommProtocolIdecMicro : public CommProtocol {
public:
    static constexpr unsigned char ENQ = 0x05;
    static constexpr unsigned char ACK = 0x06;
    static constexpr unsigned char LF = 0x0A;
    static constexpr unsigned char CR = 0x0D;
    static constexpr unsigned char NAK = 0x15;
    static constexpr unsigned int RxBufferSize = 512;

    // 0: replies start with ACK or NAK; any other value: messages start
    // with ENQ.
    using IdecMicroProtocol = int;

    enum RxState : int {
        RxIdle = 0,
        RxSkipToCR = 1,
        RxReplyAfterACK = 2,
        RxReplyAfterNAK = 3,
        RxMessageAfterENQ = 4,
    };

    CommProtocolIdecMicro(CFullDuplexIO* io, CCommMessageHandler* handler, std::string const& name,
                          IdecMicroProtocol protocol, bool verbose);

    // Drops what is buffered (reporting it, also when nothing) and sends the
    // request unchanged.
    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    void IOLinkFailed() override;

    RxState GetRxState() const { return m_RxState; }

private:
    void ProcessRxChar(unsigned char byte);
    void ProcessCompleteRxMessage();

    IdecMicroProtocol m_Protocol;
    RxState m_RxState = RxIdle;
    IORxFrameBuffer m_RxBuffer {RxBufferSize};
    bool m_bRxDropped = false;
};
