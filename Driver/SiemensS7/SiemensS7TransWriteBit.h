/*
 * Declares a one-request bit write: the base class holds the value, this class holds the address,
 * and the protected overrides supply the request's contents and judge the reply.
 */
#pragma once

// Writes one bit of PLC memory (a DirectWriteBit command or a digital tag).
#include "SiemensS7Transaction.h"

class SiemensS7TransWriteBit : public SiemensS7Transaction<CChannelTransTagCommandWriteBit> {
public:
    SiemensS7TransWriteBit(TransactionHost& host, TagIdentification const& tag,
                           PDUProtocolParameters const& parameters, TransactionAllocatorUint16& allocator,
                           DataAddressRegsSiemensS7 const& address, bool value, TaskQueueReq* request = nullptr);

protected:
    uint8_t GetPDUType() const override { return PDUTypeJob; }
    void BuildPDUParameters(IOTxFrameBuffer& frame) override;
    void BuildPDUData(IOTxFrameBuffer& frame) override;
    bool ProcessReplyPDUData(IORxFrame const& parameters, IORxFrame const& data) override;

private:
    // Held by value, since the request is built after the constructor has returned.
    DataAddressRegsSiemensS7 m_Address;
};
