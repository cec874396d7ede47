/*
 * Sends the current time to the PLC in a single request of eight data bytes. BuildRequestFrame
 * takes the time, converts it to local time if asked, and has EncodeClock turn it into bytes;
 * ProcessReplyFrame leaves the reply to the shared single-reply handling.
 */
#include "GEFanucTransSetClock.h"

#include "GEFanucSystemMemory.h"
#include "IOTxFrameBuffer.h"

namespace {

// Packs two decimal digits into one byte, tens in the high half: 59 gives 0x59. The modulo keeps
// the tens digit within four bits and cuts a full year to two digits, 2024 to 0x24.
uint8_t Bcd(uint32_t value)
{
    value %= 100;
    return static_cast<uint8_t>((value / 10) << 4 | (value % 10));
}

} // namespace

GEFanucTransSetClock::GEFanucTransSetClock(TransactionHost& host, TagIdentification const& tag, std::string cpuId,
                                           TaskQueueReq* request, int timeKind)
    : ChannelTransAssociatedWithTaskQueueReq(host, tag, 7, request), m_CPUId(std::move(cpuId)),
      m_bLocalTime(timeKind == 1)
{
    SetTransactionName(m_bLocalTime ? "Set Clock, Time Zone Local" : "Set Clock, Time Zone UTC");
}

void GEFanucTransSetClock::EncodeClock(CZVTimestamp::TimestampStruct const& time, uint8_t (&data)[ClockDataBytes])
{
    data[0] = 0x01;
    data[1] = Bcd(time.Second);
    data[2] = Bcd(time.Minute);
    data[3] = Bcd(time.Hour);
    data[4] = Bcd(time.Day);
    data[5] = Bcd(time.Month);
    data[6] = Bcd(time.Year);
    data[7] = static_cast<uint8_t>(time.DayOfWeek + 1);
}

void GEFanucTransSetClock::BuildRequestFrame(unsigned int step, IOTxFrameBuffer& frame, MessageHintsSend& hints)
{
    if (step != 0)
        return;
    // Taken when the frame is built, not in the constructor, so time spent waiting to be sent does
    // not make the clock late.
    CZVTimestamp now = CZVTimestamp::UTCNow();
    // Without a driver time zone the time stays UTC.
    if (m_bLocalTime && GetDriverTimeZone() != nullptr)
        now.ToLocalTime(GetDriverTimeZone());
    CZVTimestamp::TimestampStruct time{};
    now.GetTimestampStruct(time);
    uint8_t data[ClockDataBytes];
    EncodeClock(time, data);
    GEFanucSystemMemory::SetRequestHints(hints, m_CPUId, GEFanucSystemMemory::ServiceSetDateTime);
    frame.PutBytes(data, ClockDataBytes);
}

bool GEFanucTransSetClock::ProcessReplyFrame(unsigned int step, MessageHintsReceive const& hints,
                                             IORxFrame const& frame, unsigned int&)
{
    return GEFanucSystemMemory::ProcessSingleReply(*this, step, hints, frame);
}
