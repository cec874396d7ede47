#pragma once

// Sets the PLC's clock (user-data clock function) to the current time, UTC
// or the driver's local time.
#include "SiemensS7Transaction.h"
#include "ZVTimestamp.h"

class SiemensS7TransSetClock : public SiemensS7Transaction<ChannelTransAssociatedWithTaskQueueReq> {
public:
    static constexpr unsigned int ClockBytes = 10;

    // timeKind 1: the driver's time zone; otherwise UTC.
    SiemensS7TransSetClock(TransactionHost& host, TagIdentification const& tag,
                           PDUProtocolParameters const& parameters, TransactionAllocatorUint16& allocator,
                           TaskQueueReq* request, int timeKind);

    // 0x00, BCD century, year, month, day, hour, minute, second,
    // millisecond / 10, then millisecond mod 10 in the high nibble and the
    // day of the week + 1 (Sunday 1) in the low one.
    static void EncodeClock(CZVTimestamp::TimestampStruct const& time, uint8_t (&bytes)[ClockBytes]);

protected:
    uint8_t GetPDUType() const override { return PDUTypeUserData; }
    void BuildPDUParameters(IOTxFrameBuffer& frame) override;
    void BuildPDUData(IOTxFrameBuffer& frame) override;
    bool ProcessReplyPDUData(IORxFrame const& parameters, IORxFrame const& data) override;

private:
    bool m_bLocalTime;
};
