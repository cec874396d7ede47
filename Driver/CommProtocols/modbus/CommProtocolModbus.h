#pragma once

// Modbus application data units on one port, in three framings: RTU (binary
// with a CRC-16), ASCII (':' hexadecimal text with an LRC, CR LF) and TCP
// (the MBAP header). The handler sends frames that begin with the unit
// address (or unit identifier) followed by the PDU and receives frames of
// the same shape. The protocol keeps no queue and does no retries: the
// driver sends one request and waits for its reply.
//
// Receiving cuts every complete message out of the held bytes in the call
// that completes it. RTU finds the end of a message from its function code
// (requests on a slave, replies on a master, see ExpectedRTULength); ASCII from ':' and CR LF; TCP
// from the MBAP length. A slave drops a partial request 150 ms after its
// last byte; a master keeps a partial reply until its next send empties the
// buffer.
#include "CommProtocol.h"
#include "CommProtocolsExport.h"
#include "IORxFrameBuffer.h"
#include "IOTxFrameBuffer.h"

enum ModbusProtocolType : int {
    ModbusProtocolTypeRTU = 0,
    ModbusProtocolTypeASCII = 1,
    ModbusProtocolTypeTCP = 2,
    // Framed exactly as TCP.
    ModbusProtocolTypeTCPAlternate = 3,
};

class COMMPROTOCOLS_API CommProtocolModbus : public CommProtocol {
public:
    // The unwrapped frame handed to the handler holds at most this many bytes.
    static constexpr unsigned int ReceiveFrameSize = 512;
    // A slave drops a partial request this long after its last byte.
    static constexpr int SlaveRequestTimeoutMs = 150;

    // master: the requesting side (the driver); false for a responding side.
    CommProtocolModbus(CFullDuplexIO* io, CCommMessageHandler* handler, int protocolId, std::string const& name,
                       bool master, ModbusProtocolType type, bool verbose);

    // Empties the receive buffer (late bytes of an earlier exchange are
    // reported as discarded), wraps the frame's first block by the protocol
    // type and sends it. A TCP master increments its transaction id first;
    // a TCP slave answers with the id of the last request received. The
    // hints are not used.
    void SendDataMessage(IOTxFrameBuffer const& frame, MessageHintsSend const& hints) override;
    // Appends, unwraps every complete message and forwards it; a slave with
    // bytes still held arms the 150 ms timer, otherwise the timer is
    // cancelled. False when bytes were refused (buffer overflow).
    bool IOReceiveData(unsigned int addressLength, void const* address, unsigned int count,
                       unsigned char const* bytes) override;
    // Discards every held byte with a report and cancels the timer.
    void IOLinkFailed() override;
    // A slave's partial request timed out: every held byte is discarded
    // with a report.
    void ProcessCommProtocolTimeout() override;

    // Changes the framing (a serial detector switches between RTU and ASCII).
    void SetProtocol(ModbusProtocolType type) { m_Type = type; }
    ModbusProtocolType GetProtocol() const { return m_Type; }
    bool IsMaster() const { return m_bMaster; }
    // TCP: the last id sent (master) or received (slave).
    unsigned short GetTransactionId() const { return m_TransactionId; }

    // The length of address and PDU (without the CRC) of the RTU message at
    // the start of bytes (held of them, at least 2), from its function code:
    // replies when master, requests otherwise. Every public function code
    // (1-8, 11, 12, 15-17, 20-24, 43 with MEI type 14, and the exception
    // reply of any code) has its length rule; any other code gives 2, the
    // address and the code. A length that depends on a byte not yet held is
    // a length past the held bytes (up to that byte). A Return Query Data
    // message (function 8, sub-function 0) has no count: its length is the
    // first one the CRC after it confirms.
    static unsigned int ExpectedRTULength(bool master, unsigned char const* bytes, unsigned int held);

private:
    void FrameBuffered();
    void UnwrapRTU();
    void UnwrapASCII();
    void UnwrapTCP();
    void Forward(unsigned char const* bytes, unsigned int count);

    bool m_bMaster;
    ModbusProtocolType m_Type;
    unsigned short m_TransactionId = 0;
    IORxFrameBuffer m_RxFrame {ReceiveFrameSize};
    IOTxFrameBuffer m_TxFrame;
};
