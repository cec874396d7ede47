#pragma once

// Sets the PLC's clock (Set Date/Time) to the current time, UTC or the
// driver's local time.
#include "ChannelTrans.h"
#include "ZVTimestamp.h"

#include <cstdint>
#include <string>

class GEFanucTransSetClock : public ChannelTransAssociatedWithTaskQueueReq {
public:
    static constexpr unsigned int ClockDataBytes = 8;

    // timeKind 1: the driver's time zone; otherwise UTC.
    GEFanucTransSetClock(TransactionHost& host, TagIdentification const& tag, std::string cpuId,
                         TaskQueueReq* request, int timeKind);

    void BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints) override;
    bool ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints, IORxFrame const& frame,
                           unsigned int& consumed) override;

    // The request data for a time: 0x01, then BCD second, minute, hour, day,
    // month and year mod 100, then the day of the week + 1 (1 = Sunday).
    static void EncodeClock(CZVTimestamp::TimestampStruct const& time, uint8_t (&data)[ClockDataBytes]);

private:
    std::string m_CPUId;
    bool m_bLocalTime;
};
