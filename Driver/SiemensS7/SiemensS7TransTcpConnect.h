#pragma once

// The ISO transport connection of an S7 Ethernet channel: the COTP
// connection request naming the two TSAPs (answered by a connection
// confirm), and the disconnect request that closes it (no reply expected).
#include "ChannelTrans.h"
#include "SiemensS7ProtocolISOTCP.h"
#include "SiemensTransferServiceAccessPoint.h"

#include <cstdint>
#include <string>

// Shared by the two: a TPDU without a data field, and reply faults failing
// the transaction as reply-format errors.
class SiemensS7TransIsoTcp : public CChannelTrans, public SiemensS7ProtocolISOTCP {
public:
    SiemensS7TransIsoTcp(TransactionHost& host, TagIdentification const& tag) : CChannelTrans(host, tag, 1) {}

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

protected:
    void BuildTPDUDataField(IOTxFrameBuffer&) override {}
    bool FailReplyFormat(std::string const& text) override;
    virtual void SetRequestHints(MessageHintsSend&) {}
};

class SiemensS7TransTcpConnect : public SiemensS7TransIsoTcp {
public:
    static constexpr uint8_t ConnectionRequest = 0xE0;
    static constexpr uint8_t ConnectionConfirm = 0xD0;

    SiemensS7TransTcpConnect(TransactionHost& host, TagIdentification const& tag,
                             SiemensTransferServiceAccessPoint const& source,
                             SiemensTransferServiceAccessPoint const& destination);

    // The own reference the PLC echoed (0 before the confirm).
    uint16_t GetSourceRef() const { return m_SourceRef; }
    // The PLC's reference (1 before the confirm).
    uint16_t GetDestinationRef() const { return m_DestinationRef; }

protected:
    // E0, destination reference 0, source reference 1, class 0, TPDU size
    // 512 (C0 01 09), calling TSAP (C1), called TSAP (C2).
    void BuildTPDUHeader(IOTxFrameBuffer& frame) override;
    // The confirm's references and, logged, its parameters.
    bool ProcessTPDU(IORxFrame const& header, IORxFrame const& data) override;

private:
    SiemensTransferServiceAccessPoint m_Source;
    SiemensTransferServiceAccessPoint m_Destination;
    uint16_t m_SourceRef = 0;
    uint16_t m_DestinationRef = 1;
};

class SiemensS7TransTcpDisconnect : public SiemensS7TransIsoTcp {
public:
    static constexpr uint8_t DisconnectRequest = 0x80;

    SiemensS7TransTcpDisconnect(TransactionHost& host, TagIdentification const& tag, uint16_t sourceRef,
                                uint16_t destinationRef);

    // Sent even without a link: there is nothing to close then.
    bool CanExecuteWhenNotConnected() override { return true; }
    // Whatever comes back, or nothing: the connection is closed.
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;
    bool ProcessReplyFailure(unsigned int step, int reason) override;

protected:
    // 80, the PLC's reference, the own reference, reason 0.
    void BuildTPDUHeader(IOTxFrameBuffer& frame) override;
    bool ProcessTPDU(IORxFrame const& header, IORxFrame const& data) override;
    void SetRequestHints(MessageHintsSend& hints) override;

private:
    uint16_t m_SourceRef;
    uint16_t m_DestinationRef;
};
